/*
 * Builds the bytes the launcher sends and decodes the answer, without owning a socket: the writers
 * return strings and the readers pull from a ByteSource. The caller sends the framed handshake,
 * then the framed status request, takes the text from read_status_text and hands it to
 * read_status_fields. That last step walks the JSON once through a Reader and stores the wanted
 * members straight into StatusFields. A member of an unexpected kind becomes null, while an error
 * from the Reader fails the whole read.
 */
#include "status/ping_protocol.h"

#include "support/json_reader.h"

namespace tavrin::ping {

namespace {

using json::Reader;

// A count is kept only when it is a non-negative integer written without sign, fraction or
// exponent that fits in 64 bits; any other value, of any kind, gives null.
json::Status read_count(Reader& r, std::optional<std::uint64_t>& out) {
  // Cleared before the value is looked at, so that a repeated key with an unusable last value
  // leaves null, not the earlier count.
  out.reset();
  auto tok = r.peek();
  if (!tok) return fail(std::move(tok).error());
  if (*tok != Reader::Token::Number) return r.skip();
  auto v = r.value();
  if (!v) return fail(std::move(v).error());
  if (v->is_number_unsigned()) out = v->get<std::uint64_t>();
  return {};
}

json::Status read_players(Reader& r, StatusFields& out) {
  // A second "players" member replaces the first one whole: {"online":5} followed by {"max":20}
  // leaves the online count null.
  out.players.reset();
  out.max.reset();
  auto tok = r.peek();
  if (!tok) return fail(std::move(tok).error());
  if (*tok != Reader::Token::Object) return r.skip();
  TAVRIN_TRY(r.begin_object());
  for (;;) {
    auto key = r.next_key();
    if (!key) return fail(std::move(key).error());
    if (!*key) break;
    // A repeated key counts with its last value, as in a generic map.
    if (**key == "online")
      TAVRIN_TRY(read_count(r, out.players));
    else if (**key == "max")
      TAVRIN_TRY(read_count(r, out.max));
    else
      TAVRIN_TRY(r.skip());
  }
  return r.end_object();
}

json::Status read_favicon(Reader& r, std::optional<std::string>& out) {
  out.reset();
  auto tok = r.peek();
  if (!tok) return fail(std::move(tok).error());
  if (*tok != Reader::Token::String) return r.skip();
  auto s = r.string();
  if (!s) return fail(std::move(s).error());
  // substr stops at the end of the string, so a value shorter than the prefix simply compares
  // unequal.
  if (std::string_view(*s).substr(0, kFaviconPrefix.size()) == kFaviconPrefix) out = std::move(*s);
  return {};
}

// A document that is not an object, such as [], is skipped and succeeds with all fields null.
json::Status read_fields(Reader& r, StatusFields& out) {
  auto tok = r.peek();
  if (!tok) return fail(std::move(tok).error());
  if (*tok != Reader::Token::Object) return r.skip();
  TAVRIN_TRY(r.begin_object());
  for (;;) {
    auto key = r.next_key();
    if (!key) return fail(std::move(key).error());
    if (!*key) break;
    if (**key == "players")
      TAVRIN_TRY(read_players(r, out));
    else if (**key == "favicon")
      TAVRIN_TRY(read_favicon(r, out.favicon));
    else
      TAVRIN_TRY(r.skip());
  }
  return r.end_object();
}

}  // namespace

std::string encode_varint(std::int32_t value) {
  // Unsigned, so that the shift brings in zeros and a negative value ends after five bytes. 300
  // gives AC 02: the low seven bits 2C with the continuation bit set, then 2. Zero still gives one
  // byte, because the loop tests last.
  auto bits = static_cast<std::uint32_t>(value);
  std::string out;
  do {
    unsigned char b = bits & 0x7F;
    bits >>= 7;
    if (bits) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (bits);
  return out;
}

std::string frame_packet(std::string_view payload) {
  std::string out =
      encode_varint(static_cast<std::int32_t>(static_cast<std::uint32_t>(payload.size())));
  out.append(payload);
  return out;
}

std::string handshake_payload(std::string_view host, std::uint16_t port) {
  std::string p(1, '\x00');
  p += encode_varint(-1);
  p += encode_varint(static_cast<std::int32_t>(static_cast<std::uint32_t>(host.size())));
  p.append(host);
  // High byte first: 25565 goes out as 63 DD.
  p.push_back(static_cast<char>(port >> 8));
  p.push_back(static_cast<char>(port & 0xFF));
  p.push_back('\x01');
  return p;
}

Result<std::int32_t, IoError> read_varint(ByteSource& in) {
  std::uint32_t value = 0;
  // Five groups of seven bits cover all 32 bits, and the largest shift is 28.
  for (int k = 0; k < 5; ++k) {
    char c;
    TAVRIN_TRY(in.read_exact(&c, 1));
    const auto b = static_cast<unsigned char>(c);
    // Bits beyond the 32nd, from the fifth byte, are dropped.
    value |= static_cast<std::uint32_t>(b & 0x7F) << (7 * k);
    if (!(b & 0x80)) return static_cast<std::int32_t>(value);
  }
  return fail(IoError::msg("VarInt trop long"));
}

Result<std::string, IoError> read_status_text(ByteSource& in) {
  TAVRIN_TRY(read_varint(in));  // packet length, not used
  TAVRIN_TRY(read_varint(in));  // packet identifier, not checked
  auto n = read_varint(in);
  if (!n) return fail(std::move(n).error());
  // As unsigned, a negative length is at least 2147483648, so the one comparison below refuses it
  // too.
  const auto length = static_cast<std::uint32_t>(*n);
  if (length > kMaxStatusText) return fail(IoError::msg("réponse de statut trop longue"));
  std::string text(length, '\0');
  TAVRIN_TRY(in.read_exact(text.data(), length));
  return text;
}

Result<StatusFields, std::string> read_status_fields(std::string_view text) {
  Reader r(text);
  StatusFields out;
  if (auto st = read_fields(r, out); !st) return fail(st.error().text());
  if (auto st = r.finish(); !st) return fail(st.error().text());
  return out;
}

}  // namespace tavrin::ping
