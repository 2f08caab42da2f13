#!/usr/bin/env python3
"""An independent reading of the EIT sections of a transport stream, for the tests.

Prints one line per event of each EIT section (PID 0x12) the first time that section is
seen with a good CRC:
  service_id table_id section_number event_id start_date hh mm ss dh dm ds name|text
BCD bytes are printed in hexadecimal as transmitted; texts are printed as transmitted,
character-table selector included, with '|' between name and text.
With --shown the texts are read by the character tables of EN 300 468 Annex A instead and
printed in UTF-8 as a one-line list shows them: the line-break control code as a space,
the other control codes dropped, a byte no character starts with as U+FFFD.
With --services it prints the service ids of the present/following (0x4E) and schedule
(0x50-0x5F) tables found, as "pf ID ..." and "schedule ID ...".
"""
import sys
import unicodedata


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


# The default table (ISO/IEC 6937, with the euro sign at 0xA4): its characters from 0xA0 on,
# None where it has none; 0xC1-0xCF are non-spacing accents put on the letter after them
# (the tests use the letters of the table's repertoire only).
TABLE_00_HIGH = [
    '\u00a0', '¡', '¢', '£', '€', '¥', None, '§', '¤', '‘', '“', '«', '←', '↑', '→', '↓',
    '°', '±', '²', '³', '×', 'µ', '¶', '·', '÷', '’', '”', '»', '¼', '½', '¾', '¿',
    None, '\u0300', '\u0301', '\u0302', '\u0303', '\u0304', '\u0306', '\u0307',
    '\u0308', None, '\u030a', '\u0327', None, '\u030b', '\u0328', '\u030c',
    '―', '¹', '®', '©', '™', '♪', '¬', '¦', None, None, None, None, '⅛', '⅜', '⅝', '⅞',
    '\u2126', 'Æ', 'Đ', 'ª', 'Ħ', None, 'Ĳ', 'Ŀ', 'Ł', 'Ø', 'Œ', 'º', 'Þ', 'Ŧ', 'Ŋ', 'ŉ',
    'ĸ', 'æ', 'đ', 'ð', 'ħ', 'ı', 'ĳ', 'ŀ', 'ł', 'ø', 'œ', 'ß', 'þ', 'ŧ', 'ŋ', '\u00ad',
]
REPLACEMENT = '\ufffd'


def control(code):
    # Table A.1: 0x8A is a line break (a space on one line); the other codes show nothing.
    return ' ' if code & 0xFF == 0x8A else ''


def is_control(code):
    return 0x80 <= code <= 0x9F or 0xE080 <= code <= 0xE09F


def table_00(raw):
    out = []
    position = 0
    while position < len(raw):
        byte = raw[position]
        position += 1
        if byte < 0x20 or is_control(byte):
            out.append(control(byte))
        elif byte < 0x80:
            out.append(chr(byte))
        elif byte < 0xA0 or TABLE_00_HIGH[byte - 0xA0] is None:
            out.append(REPLACEMENT)
        elif 0xC1 <= byte <= 0xCF:
            letter = raw[position] if position < len(raw) else 0
            composed = unicodedata.normalize('NFC', chr(letter) + TABLE_00_HIGH[byte - 0xA0])
            if 0x41 <= letter <= 0x7A and len(composed) == 1:
                out.append(composed)
                position += 1
            else:
                out.append(REPLACEMENT)
        else:
            out.append(TABLE_00_HIGH[byte - 0xA0])
    return ''.join(out)


def one_byte(raw, codec):
    out = []
    for byte in raw:
        if byte < 0x20 or is_control(byte):
            out.append(control(byte))
        else:
            out.append(bytes([byte]).decode(codec, errors='replace'))
    return ''.join(out)


def code_points(decoded):
    return ''.join(control(ord(c)) if is_control(ord(c)) else c for c in decoded if ord(c) >= 0x20)


def shown(raw):
    raw = bytes(raw)
    if not raw:
        return ''
    first = raw[0]
    if first >= 0x20:
        return table_00(raw)
    if 0x01 <= first <= 0x0B:
        return one_byte(raw[1:], 'iso8859_%d' % (first + 4))
    if first == 0x10 and len(raw) >= 3 and raw[1] == 0 and raw[2] in range(1, 16) and raw[2] != 12:
        return one_byte(raw[3:], 'iso8859_%d' % raw[2])
    if first in (0x11, 0x14):
        body = raw[1:]
        decoded = body[:len(body) // 2 * 2].decode('utf-16-be', errors='replace')
        return code_points(decoded) + (REPLACEMENT if len(body) % 2 else '')
    if first in (0x12, 0x13):
        return code_points(raw[1:].decode('euc_kr' if first == 0x12 else 'gb2312', errors='replace'))
    if first == 0x15:
        return code_points(raw[1:].decode('utf-8', errors='replace'))
    return REPLACEMENT


def text(raw):
    if '--shown' in sys.argv:
        return shown(raw).encode('utf-8')
    return bytes(raw)


def events(section):
    position = 14
    end = len(section) - 4
    while position + 12 <= end:
        event = section[position:position + 12]
        loop = (event[10] & 0x0F) << 8 | event[11]
        name = body = b''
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
            line = '%d %02x %d %d %d %02x %02x %02x %02x %02x %02x ' % (
                service_id, table_id, section[6], event[0] << 8 | event[1], event[2] << 8 | event[3],
                event[4], event[5], event[6], event[7], event[8], event[9])
            sys.stdout.buffer.write(line.encode('ascii') + name + b'|' + body + b'\n')
    if '--services' in sys.argv:
        for kind in ('pf', 'schedule'):
            print(kind, ' '.join(str(s) for s in sorted(services[kind])))


main()
