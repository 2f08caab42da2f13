/*
 * Converts descriptor loops to and from tag-and-body values, and those to and from typed
 * descriptors. The loop functions handle only the tag and length framing. A typed Parse checks the
 * tag, reads the fields in wire order without testing each read, and relies on the reader's state
 * at the end to reject a short body. A typed Write builds the body in the same order and hands it
 * to Make, which enforces the size limit, so the two sides of a type must change together.
 */
#include "systems/descriptors.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "bytes/byte_stream.h"

namespace zun::systems {
namespace {

using bytes::ByteOrder;
using bytes::ByteReader;
using bytes::ByteWriter;

constexpr std::size_t kLanguageBytes = 3;
constexpr std::size_t kMaxLength8 = 255;

// The length of a body goes out as one byte, so a longer body has to be refused here, before
// SerializeDescriptors narrows its size.
Descriptor Make(std::uint8_t tag, ByteWriter& body) {
  if (body.size() > kMaxDescriptorBody) throw std::invalid_argument("descriptor body longer than 255 bytes");
  return Descriptor{tag, body.Take()};
}

// Always writes three bytes: a shorter code is padded with spaces and a longer one is cut. "en"
// goes out as "en " and is read back with the space.
void WriteLanguage(ByteWriter& out, const LanguageCode& language) {
  char code[kLanguageBytes] = {' ', ' ', ' '};
  std::memcpy(code, language.data(), std::min(language.size(), kLanguageBytes));
  out.Bytes(code, kLanguageBytes);
}

LanguageCode ReadLanguage(ByteReader& in) {
  const auto code = in.View(kLanguageBytes);
  return LanguageCode(code.begin(), code.end());
}

// A text after its 8-bit length.
void WriteText8(ByteWriter& out, const std::string& text) {
  // Checked before anything is written, because the cast below would turn a size of 256 into 0.
  if (text.size() > kMaxLength8) throw std::invalid_argument("text longer than 255 bytes");
  out.U8(static_cast<std::uint8_t>(text.size()));
  out.Bytes(text.data(), text.size());
}

std::string ReadText8(ByteReader& in) {
  const std::size_t length = in.U8();
  const auto text = in.View(length);
  return std::string(text.begin(), text.end());
}

// The reader over a descriptor's body when it has `tag`.
std::optional<ByteReader> BodyOf(const Descriptor& descriptor, std::uint8_t tag) {
  if (descriptor.tag != tag) return std::nullopt;
  return ByteReader(descriptor.body, ByteOrder::kBigEndian);
}

// The parsed value when the whole body was read and nothing failed.
template <class T>
std::optional<T> Whole(const ByteReader& in, T value) {
  // Unread bytes count as failure too, so a body with extra data after its last field is rejected
  // as a whole.
  if (!in.ok() || in.remaining() != 0) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::uint8_t> SerializeDescriptors(const std::vector<Descriptor>& descriptors) {
  ByteWriter out(ByteOrder::kBigEndian);
  for (const Descriptor& d : descriptors) {
    out.U8(d.tag);
    // Relies on a body of at most 255 bytes, which Make ensures for the typed descriptors.
    out.U8(static_cast<std::uint8_t>(d.body.size()));
    out.Bytes(d.body.data(), d.body.size());
  }
  return out.Take();
}

// An empty loop gives an empty vector, not nothing. One damaged entry discards the whole loop,
// including the descriptors read before it.
std::optional<std::vector<Descriptor>> ParseDescriptors(std::span<const std::uint8_t> loop) {
  ByteReader in(loop, ByteOrder::kBigEndian);
  std::vector<Descriptor> descriptors;
  while (in.ok() && in.remaining() > 0) {
    Descriptor descriptor;
    descriptor.tag = in.U8();
    const std::size_t length = in.U8();
    const auto body = in.View(length);
    descriptor.body.assign(body.begin(), body.end());
    // An entry cut short is still appended, but the ok() test after the loop then drops the
    // result. A length of 5 with three bytes left ends that way.
    descriptors.push_back(std::move(descriptor));
  }
  if (!in.ok()) return std::nullopt;
  return descriptors;
}

// Gives the first match when a tag occurs more than once, or null for none. The pointer is into
// the caller's vector, so it is valid only while that vector lives and is not modified.
const Descriptor* FindDescriptor(const std::vector<Descriptor>& descriptors, std::uint8_t tag) {
  const auto found = std::find_if(descriptors.begin(), descriptors.end(),
                                  [tag](const Descriptor& descriptor) { return descriptor.tag == tag; });
  return found == descriptors.end() ? nullptr : &*found;
}

// Takes exactly one entry of four bytes. A body of eight bytes, two languages, leaves four unread
// and gives nothing.
std::optional<LanguageDescriptor> LanguageDescriptor::Parse(const Descriptor& descriptor) {
  auto in = BodyOf(descriptor, kTagLanguage);
  if (!in) return std::nullopt;
  LanguageDescriptor out;
  out.language = ReadLanguage(*in);
  out.audio_type = in->U8();
  return Whole(*in, out);
}

Descriptor LanguageDescriptor::Write() const {
  ByteWriter body(ByteOrder::kBigEndian);
  WriteLanguage(body, language);
  body.U8(audio_type);
  return Make(kTagLanguage, body);
}

// The whole body is the name, without a length byte, so any size is accepted, even an empty one,
// and there is nothing to check after the tag.
std::optional<NetworkNameDescriptor> NetworkNameDescriptor::Parse(const Descriptor& descriptor) {
  if (descriptor.tag != kTagNetworkName) return std::nullopt;
  return NetworkNameDescriptor{std::string(descriptor.body.begin(), descriptor.body.end())};
}

Descriptor NetworkNameDescriptor::Write() const {
  ByteWriter body(ByteOrder::kBigEndian);
  body.Bytes(name.data(), name.size());
  return Make(kTagNetworkName, body);
}

std::optional<ServiceDescriptor> ServiceDescriptor::Parse(const Descriptor& descriptor) {
  auto in = BodyOf(descriptor, kTagService);
  if (!in) return std::nullopt;
  ServiceDescriptor out;
  out.service_type = in->U8();
  // The provider comes before the name on the wire. The body 01 03 "ABC" 02 "TV" gives type 1,
  // provider "ABC" and name "TV".
  out.provider = ReadText8(*in);
  out.name = ReadText8(*in);
  return Whole(*in, out);
}

Descriptor ServiceDescriptor::Write() const {
  ByteWriter body(ByteOrder::kBigEndian);
  body.U8(service_type);
  WriteText8(body, provider);
  WriteText8(body, name);
  return Make(kTagService, body);
}

// The shortest body accepted has five bytes: the language and two zero lengths.
std::optional<ShortEventDescriptor> ShortEventDescriptor::Parse(const Descriptor& descriptor) {
  auto in = BodyOf(descriptor, kTagShortEvent);
  if (!in) return std::nullopt;
  ShortEventDescriptor out;
  out.language = ReadLanguage(*in);
  out.name = ReadText8(*in);
  out.text = ReadText8(*in);
  return Whole(*in, out);
}

Descriptor ShortEventDescriptor::Write() const {
  ByteWriter body(ByteOrder::kBigEndian);
  WriteLanguage(body, language);
  WriteText8(body, name);
  WriteText8(body, text);
  return Make(kTagShortEvent, body);
}

std::optional<ExtendedEventDescriptor> ExtendedEventDescriptor::Parse(const Descriptor& descriptor) {
  auto in = BodyOf(descriptor, kTagExtendedEvent);
  if (!in) return std::nullopt;
  ExtendedEventDescriptor out;
  // The high nibble is this descriptor's number and the low one the last number: 0x12 is number 1
  // of a set that ends at 2.
  const std::uint8_t numbers = in->U8();
  out.number = static_cast<std::uint8_t>(numbers >> 4);
  out.last_number = static_cast<std::uint8_t>(numbers & 0x0F);
  out.language = ReadLanguage(*in);
  const std::size_t items_length = in->U8();
  // A second reader confined to the item bytes keeps a wrong text length inside an item from
  // running into the closing text. Its failures do not show in the outer reader, hence the
  // separate ok() test after the loop.
  ByteReader items(in->View(items_length), ByteOrder::kBigEndian);
  while (in->ok() && items.ok() && items.remaining() > 0) {
    Item item;
    item.description = ReadText8(items);
    item.text = ReadText8(items);
    out.items.push_back(std::move(item));
  }
  if (!items.ok()) return std::nullopt;
  out.text = ReadText8(*in);
  return Whole(*in, out);
}

Descriptor ExtendedEventDescriptor::Write() const {
  // The items are built apart because their total length has to be written before them.
  ByteWriter item_bytes(ByteOrder::kBigEndian);
  for (const Item& item : items) {
    WriteText8(item_bytes, item.description);
    WriteText8(item_bytes, item.text);
  }
  // This guards the one-byte items length. Make then limits the whole body, and with six bytes of
  // fixed fields and lengths, the items and the text share at most 249 bytes.
  if (item_bytes.size() > kMaxLength8) throw std::invalid_argument("items longer than 255 bytes");
  ByteWriter body(ByteOrder::kBigEndian);
  body.U8(static_cast<std::uint8_t>(((number & 0x0F) << 4) | (last_number & 0x0F)));
  WriteLanguage(body, language);
  body.U8(static_cast<std::uint8_t>(item_bytes.size()));
  const auto items_image = item_bytes.Take();
  body.Bytes(items_image.data(), items_image.size());
  WriteText8(body, text);
  return Make(kTagExtendedEvent, body);
}

std::optional<ComponentDescriptor> ComponentDescriptor::Parse(const Descriptor& descriptor) {
  auto in = BodyOf(descriptor, kTagComponent);
  if (!in) return std::nullopt;
  ComponentDescriptor out;
  // The upper four bits are dropped here and written as ones, so a body with other values there
  // does not come back byte for byte.
  out.stream_content = static_cast<std::uint8_t>(in->U8() & 0x0F);
  out.component_type = in->U8();
  out.component_tag = in->U8();
  out.language = ReadLanguage(*in);
  // The text has no length byte; it is whatever remains and may be empty.
  const auto text = in->View(in->remaining());
  out.text.assign(text.begin(), text.end());
  return Whole(*in, out);
}

Descriptor ComponentDescriptor::Write() const {
  ByteWriter body(ByteOrder::kBigEndian);
  body.U8(static_cast<std::uint8_t>(0xF0 | (stream_content & 0x0F)));
  body.U8(component_type);
  body.U8(component_tag);
  WriteLanguage(body, language);
  body.Bytes(text.data(), text.size());
  return Make(kTagComponent, body);
}

std::optional<ContentDescriptor> ContentDescriptor::Parse(const Descriptor& descriptor) {
  auto in = BodyOf(descriptor, kTagContent);
  // An even size guarantees both bytes of every pair, so the loop needs no ok() test. An empty
  // body gives no items.
  if (!in || descriptor.body.size() % 2 != 0) return std::nullopt;
  ContentDescriptor out;
  while (in->remaining() > 0) {
    // Read in its own statement because C++ does not fix the order in which function arguments are
    // evaluated; two reads in one call could swap the bytes.
    const std::uint8_t nibbles = in->U8();
    out.items.emplace_back(nibbles, in->U8());
  }
  return Whole(*in, out);
}

Descriptor ContentDescriptor::Write() const {
  ByteWriter body(ByteOrder::kBigEndian);
  // Up to 127 pairs fit, 254 bytes; Make throws for more.
  for (const auto& [nibbles, user] : items) {
    body.U8(nibbles);
    body.U8(user);
  }
  return Make(kTagContent, body);
}

std::optional<ParentalRatingDescriptor> ParentalRatingDescriptor::Parse(const Descriptor& descriptor) {
  auto in = BodyOf(descriptor, kTagParentalRating);
  if (!in || descriptor.body.size() % 4 != 0) return std::nullopt;
  ParentalRatingDescriptor out;
  while (in->remaining() > 0) {
    // Taken before the call below for the same reason of argument order: the country has to be
    // read ahead of its rating.
    LanguageCode country = ReadLanguage(*in);
    out.ratings.emplace_back(std::move(country), in->U8());
  }
  return Whole(*in, out);
}

Descriptor ParentalRatingDescriptor::Write() const {
  ByteWriter body(ByteOrder::kBigEndian);
  for (const auto& [country, rating] : ratings) {
    WriteLanguage(body, country);
    body.U8(rating);
  }
  return Make(kTagParentalRating, body);
}

std::optional<TeletextDescriptor> TeletextDescriptor::Parse(const Descriptor& descriptor) {
  auto in = BodyOf(descriptor, kTagTeletext);
  if (!in || descriptor.body.size() % 5 != 0) return std::nullopt;
  TeletextDescriptor out;
  while (in->remaining() > 0) {
    TeletextEntry entry;
    entry.language = ReadLanguage(*in);
    // Five bits of type above three of magazine: 0x11 is type 2, magazine 1.
    const std::uint8_t kind = in->U8();
    entry.type = static_cast<std::uint8_t>(kind >> 3);
    entry.magazine = static_cast<std::uint8_t>(kind & 7);
    entry.page = in->U8();
    out.entries.push_back(std::move(entry));
  }
  return Whole(*in, out);
}

Descriptor TeletextDescriptor::Write() const {
  ByteWriter body(ByteOrder::kBigEndian);
  for (const TeletextEntry& e : entries) {
    WriteLanguage(body, e.language);
    // The magazine is masked so that it cannot spill into the type; the cast keeps the type's low
    // five bits.
    body.U8(static_cast<std::uint8_t>((e.type << 3) | (e.magazine & 7)));
    body.U8(e.page);
  }
  return Make(kTagTeletext, body);
}

std::optional<LocalTimeOffsetDescriptor> LocalTimeOffsetDescriptor::Parse(const Descriptor& descriptor) {
  // Three bytes of country, one of region and sign, two of offset, five of change time and two of
  // next offset.
  constexpr std::size_t kEntryBytes = 13;
  auto in = BodyOf(descriptor, kTagLocalTimeOffset);
  if (!in || descriptor.body.size() % kEntryBytes != 0) return std::nullopt;
  LocalTimeOffsetDescriptor out;
  while (in->remaining() > 0) {
    LocalTimeOffset entry;
    entry.country = ReadLanguage(*in);
    const std::uint8_t region = in->U8();
    entry.region = static_cast<std::uint8_t>(region >> 2);
    entry.negative = (region & 1) != 0;
    entry.offset = in->U16();
    // The 40-bit time is read as its top byte and then the low 32 bits, in two statements so that
    // the top byte is surely read first.
    entry.time_of_change = in->U8();
    entry.time_of_change = entry.time_of_change << 32 | in->U32();
    entry.next_offset = in->U16();
    out.offsets.push_back(std::move(entry));
  }
  return Whole(*in, out);
}

Descriptor LocalTimeOffsetDescriptor::Write() const {
  ByteWriter body(ByteOrder::kBigEndian);
  for (const LocalTimeOffset& e : offsets) {
    WriteLanguage(body, e.country);
    // Region in the upper six bits, a reserved bit set to 1, then the sign: region 1 with a
    // negative offset gives 0x07. Parse ignores the reserved bit.
    body.U8(static_cast<std::uint8_t>((e.region & 0x3F) << 2 | 0x02 | (e.negative ? 1 : 0)));
    body.U16(e.offset);
    body.U8(static_cast<std::uint8_t>(e.time_of_change >> 32));
    body.U32(static_cast<std::uint32_t>(e.time_of_change));
    body.U16(e.next_offset);
  }
  return Make(kTagLocalTimeOffset, body);
}

}  // namespace zun::systems
