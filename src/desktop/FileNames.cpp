/*
 * Converts file names between raw bytes and QString without losing bytes that are not UTF-8, and
 * finds names stored in Latin-1. Decoding walks the bytes, taking a valid sequence as one
 * character and a stray byte as a lone low surrogate; encoding reverses both. The search for an
 * existing spelling builds on these two conversions and asks the disk.
 */
#include "desktop/FileNames.h"

#include <unistd.h>

namespace {

constexpr char16_t kKeptByte = 0xDC00;  // + the byte, for bytes 0x80 to 0xFF

// The length of the valid UTF-8 sequence at `at` (RFC 3629: no overlong forms, no surrogates,
// nothing beyond U+10FFFF), and its code point; 0 when none begins there.
int utf8Sequence(QByteArrayView bytes, qsizetype at, char32_t& code) {
  const auto byte = [&](qsizetype i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
  const unsigned b0 = byte(at);
  if (b0 < 0x80) {
    code = b0;
    return 1;
  }
  int length = 0;
  unsigned low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;   // no overlong forms
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the name is not valid. From here on `code` may be written
  // even when 0 is returned, so callers use it only after a non-zero length.
  if (at + length > bytes.size()) return 0;
  // Keeps the lead byte's payload: five bits for length 2, four for 3, three for 4. C3 A9 gives 3,
  // then 3 << 6 | 0x29 = U+00E9.
  code = b0 & (0xFFu >> (length + 1));
  for (int i = 1; i < length; ++i) {
    const unsigned b = byte(at + i);
    if (b < (i == 1 ? low : 0x80u) || b > (i == 1 ? high : 0xBFu)) return 0;
    code = code << 6 | (b & 0x3F);
  }
  return length;
}

void appendUtf8(QByteArray& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool keptByte(char16_t c) { return c >= kKeptByte + 0x80 && c <= kKeptByte + 0xFF; }

bool exists(const QByteArray& path) { return ::access(path.constData(), F_OK) == 0; }

}  // namespace

QString fileNameFromBytes(QByteArrayView bytes) {
  QString name;
  name.reserve(bytes.size());
  for (qsizetype i = 0; i < bytes.size();) {
    char32_t code = 0;
    if (const int length = utf8Sequence(bytes, i, code)) {
      name += QString::fromUcs4(&code, 1);
      i += length;
    } else {
      // Only one byte is consumed, so decoding resumes right behind it: in "caf\xE9.wav" the E9
      // asks for two more bytes, "." is not one, so E9 becomes U+DCE9 and "." is read normally.
      name += QChar(static_cast<char16_t>(kKeptByte + static_cast<unsigned char>(bytes[i])));
      ++i;
    }
  }
  return name;
}

QByteArray fileNameToBytes(const QString& name) {
  QByteArray bytes;
  bytes.reserve(name.size());
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    // Pairs must be tested before kept bytes, since the low half of a real pair can fall in the
    // same range: U+1F4BE is D83D DCBE, whose second half would otherwise be written as the byte
    // BE.
    if (QChar::isHighSurrogate(c) && i + 1 < name.size() && QChar::isLowSurrogate(name[i + 1].unicode())) {
      appendUtf8(bytes, QChar::surrogateToUcs4(c, name[++i].unicode()));
    } else if (keptByte(c)) {
      bytes += static_cast<char>(c - kKeptByte);
    } else {
      appendUtf8(bytes, QChar::isSurrogate(c) ? char32_t{0xFFFD} : char32_t{c});
    }
  }
  return bytes;
}

QString shownFileName(const QString& name) {
  QString shown = name;
  for (QChar& c : shown)
    if (keptByte(c.unicode())) c = QChar::ReplacementCharacter;
  return shown;
}

QString existingSpelling(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const QString last = path.mid(slash + 1);
  bool latin1 = false;
  for (QChar c : last) {
    // Latin-1 cannot hold such a character. Kept bytes (U+DC80 and up) also end here, so a name
    // that already carries them is returned unchanged.
    if (c.unicode() > 0xFF) return path;
    latin1 = latin1 || c.unicode() >= 0x80;
  }
  // The UTF-8 spelling wins when both files exist.
  if (!latin1 || exists(fileNameToBytes(path))) return path;
  // Only the last part is tried in Latin-1; the folders keep their own bytes.
  const QByteArray older = fileNameToBytes(path.left(slash + 1)) + last.toLatin1();
  return exists(older) ? fileNameFromBytes(older) : path;
}
