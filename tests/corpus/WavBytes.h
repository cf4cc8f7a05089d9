#pragma once
// Byte-level building blocks for RIFF/WAVE files: chunks, format headers and sample data written
// exactly as they will lie on disk, so that a test can make any variant, sound or broken.
#include <cstdint>
#include <string>

namespace corpus {

// How the samples of a file are coded.
enum class SampleKind { U8, S16, S24, S32, F32, F64 };

int bitsOf(SampleKind kind) noexcept;
bool isFloat(SampleKind kind) noexcept;

// Little-endian integers, as RIFF stores them.
std::string le16(std::uint32_t value);
std::string le32(std::uint32_t value);
std::string le64(std::uint64_t value);

// A chunk: id, 32-bit size, payload, and the pad byte that keeps the next chunk on an even offset.
// `declaredSize` overrides the size field (for headers that lie).
std::string chunk(const std::string& id, const std::string& payload);
std::string chunkWithSize(const std::string& id, std::uint32_t declaredSize, const std::string& payload);

// The "fmt " chunk's payload: the plain 16-byte form (18 with cbSize for float), and the
// 40-byte extensible form with its sub-format GUID.
std::string fmtPayload(SampleKind kind, int channels, int rate);
std::string fmtPayloadRaw(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint32_t byteRate,
                          std::uint16_t blockAlign, std::uint16_t bits);
std::string fmtExtensiblePayload(SampleKind kind, int channels, int rate, std::uint32_t channelMask);

// "RIFF" <size of what follows> "WAVE" <body>.
std::string riffWave(const std::string& body);
// "RF64" 0xFFFFFFFF "WAVE" "ds64"(riff size, data size, sample count) <fmt> "data" 0xFFFFFFFF <samples>.
// The 64-bit sizes are the ones given, which may claim more than the file holds.
std::string rf64Wave(const std::string& fmt, const std::string& samples, std::uint64_t claimedRiffSize,
                     std::uint64_t claimedDataSize, std::uint64_t claimedFrames);

// A "bext" chunk's payload: the broadcast extension's fixed 602 bytes and a coding history.
std::string bextPayload(const std::string& description, const std::string& codingHistory);

}  // namespace corpus
