#!/usr/bin/env python3
"""An independent reading of the EIT sections of a transport stream, for the tests.

Prints one line per event of each EIT section (PID 0x12) the first time that section is
seen with a good CRC:
  service_id table_id section_number event_id start_date hh mm ss dh dm ds name|text
BCD bytes are printed in hexadecimal as transmitted; texts drop a leading character-table
byte and are printed as latin-1 with '|' between name and text.
With --services it prints the service ids of the present/following (0x4E) and schedule
(0x50-0x5F) tables found, as "pf ID ..." and "schedule ID ...".
"""
import sys


def crc_table():
    table = []
    for index in range(256):
        crc = index << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else (crc << 1)
            crc &= 0xFFFFFFFF
        table.append(crc)
    return table


CRC_TABLE = crc_table()


def mpeg_crc(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ CRC_TABLE[(crc >> 24) ^ byte]
    return crc


def sections(path):
    data = open(path, 'rb').read()
    buffer = None
    for offset in range(0, len(data) - 187, 188):
        packet = data[offset:offset + 188]
        if packet[0] != 0x47 or ((packet[1] & 0x1F) << 8 | packet[2]) != 0x12:
            continue
        control = (packet[3] >> 4) & 3
        position = 4
        if control & 2:
            position += 1 + packet[4]
        if not control & 1:
            continue
        payload = packet[position:]
        if packet[1] & 0x40:
            pointer = payload[0]
            if buffer is not None:
                buffer += payload[1:1 + pointer]
                yield from whole(buffer)
            buffer = bytearray(payload[1 + pointer:])
        elif buffer is not None:
            buffer += payload
        if buffer is not None:
            rest = list(whole(buffer, keep=True))
            buffer = rest.pop()
            yield from rest


def whole(buffer, keep=False):
    # Splits complete sections off the buffer; with keep, the unfinished rest comes last.
    while len(buffer) >= 3 and buffer[0] != 0xFF:
        length = ((buffer[1] & 0x0F) << 8 | buffer[2]) + 3
        if len(buffer) < length:
            break
        yield bytes(buffer[:length])
        buffer = buffer[length:]
    if keep:
        yield bytearray(buffer) if len(buffer) and buffer[0] != 0xFF else bytearray()


def text(raw):
    if raw and raw[0] < 0x20:
        raw = raw[1:]
    return raw.decode('latin-1')


def events(section):
    position = 14
    end = len(section) - 4
    while position + 12 <= end:
        event = section[position:position + 12]
        loop = (event[10] & 0x0F) << 8 | event[11]
        name = body = ''
        descriptor = position + 12
        while descriptor + 2 <= position + 12 + loop:
            tag, length = section[descriptor], section[descriptor + 1]
            if tag == 0x4D and not name and not body:
                d = section[descriptor + 2:descriptor + 2 + length]
                name_length = d[3]
                name = text(d[4:4 + name_length])
                text_length = d[4 + name_length]
                body = text(d[5 + name_length:5 + name_length + text_length])
            descriptor += 2 + length
        yield event, name, body
        position += 12 + loop


def main():
    path = sys.argv[1]
    seen = set()
    services = {'pf': set(), 'schedule': set()}
    for section in sections(path):
        table_id = section[0]
        if not (table_id == 0x4E or 0x50 <= table_id <= 0x5F) or mpeg_crc(section) != 0:
            continue
        service_id = section[3] << 8 | section[4]
        services['pf' if table_id == 0x4E else 'schedule'].add(service_id)
        key = (service_id, table_id, section[6])
        if key in seen:
            continue
        seen.add(key)
        if '--services' in sys.argv:
            continue
        for event, name, body in events(section):
            line = '%d %02x %d %d %d %02x %02x %02x %02x %02x %02x %s|%s\n' % (
                service_id, table_id, section[6], event[0] << 8 | event[1], event[2] << 8 | event[3],
                event[4], event[5], event[6], event[7], event[8], event[9], name, body)
            sys.stdout.buffer.write(line.encode('latin-1'))
    if '--services' in sys.argv:
        for kind in ('pf', 'schedule'):
            print(kind, ' '.join(str(s) for s in sorted(services[kind])))


main()
