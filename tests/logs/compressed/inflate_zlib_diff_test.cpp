// The decoder against the system's zlib: zlib compresses at every level and
// strategy, and the decoder must give back the same bytes, whatever the output
// room; streams damaged at random must never decode differently from zlib
// when zlib accepts them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "logs/compressed/inflate.h"
#include "tests/logs/compressed/inflate_reader.h"
#include "tests/logs/compressed/sample_log.h"
#include "tests/support/test_support.h"

namespace tarv::test {
namespace {

// Z_HUFFMAN_ONLY writes no matches, Z_RLE limits matches to distance one, and Z_FIXED avoids
// dynamic code tables, so the table reaches block contents the default strategy may not produce.
constexpr int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
// The smallest room is 258 bytes, the longest match DEFLATE can encode, so a whole match still
// fits; 259 sits just above that edge.
constexpr size_t kRooms[] = {258, 259, 300, 777, 4099, 65536, 1 << 20};

// Data of the kinds that make each part of the decoder work: literals,
// long and short matches, runs and patterns of short period.
std::string MakeData(std::mt19937& random, size_t size) {
  std::string data;
  while (data.size() < size) {
    size_t piece = 1 + random() % 20000;
    switch (random() % 5) {
      case 0:
        for (size_t i = 0; i < piece; ++i) data += static_cast<char>(random());
        break;
      case 1:
        data += SampleLog(piece, static_cast<uint32_t>(random()));
        break;
      case 2:
        data.append(piece, static_cast<char>(random()));
        break;
      case 3: {
        std::string pattern;
        // The period is 2 to 10 bytes, so matches overlap their own output: a long match at
        // distance 3 has to repeat bytes it has just written.
        for (size_t i = 0, period = 2 + random() % 9; i < period; ++i)
          pattern += static_cast<char>('a' + random() % 3);
        while (piece > 0) {
          size_t n = std::min(piece, pattern.size());
          data.append(pattern, 0, n);
          piece -= n;
        }
        break;
      }
      default:
        for (size_t i = 0; i < piece; ++i) data += "ab\n"[random() % 3];
        break;
    }
  }
  // The last piece usually overshoots, so the data is cut to the exact size; a size of 0 skips the
  // loop and gives an empty string.
  data.resize(size);
  return data;
}

// Compresses with zlib; windowBits 31 writes gzip, negative values raw DEFLATE.
// Some calls flush in the middle, which makes empty stored blocks and block
// boundaries at odd places.
std::string Compress(std::string_view data, int level, int strategy, int windowBits, std::mt19937& random) {
  z_stream z = {};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 1 + static_cast<int>(random() % 9), strategy),
            Z_OK);
  // deflateBound does not allow for flushes in the middle, so the extra 64 bytes and one percent
  // hold their markers; 400,000 bytes of data get 4,064 bytes more.
  std::string out(deflateBound(&z, data.size()) + 64 + data.size() / 100, '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  size_t at = 0;
  while (at < data.size()) {
    size_t piece = std::min<size_t>(data.size() - at, 1 + random() % 150000);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    z.avail_in = static_cast<uInt>(piece);
    // About one call in four flushes. Z_FULL_FLUSH also resets the match history, so later matches
    // cannot reach back over that point, while Z_SYNC_FLUSH keeps it.
    int flush = random() % 4 == 0 ? (random() % 2 ? Z_SYNC_FLUSH : Z_FULL_FLUSH) : Z_NO_FLUSH;
    EXPECT_EQ(deflate(&z, flush), Z_OK);
    EXPECT_EQ(z.avail_in, 0u);
    at += piece;
  }
  // One finishing call must suffice, which holds only while `out` has room for the rest. For empty
  // data it is the sole deflate call and still writes a complete stream.
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// zlib's own decoding of a raw stream; false when zlib refuses it.
bool ZlibInflateRaw(std::string_view stream, std::string& out) {
  z_stream z = {};
  // The full 32 KiB window is asked for, which also decodes streams written with a smaller one.
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  out.clear();
  int rc = Z_OK;
  char buffer[65536];
  // The 64 MiB cap equals the limit Ours passes to InflateAll. Reaching it leaves rc at Z_OK,
  // which counts as refused.
  while (rc == Z_OK && out.size() < (size_t{64} << 20)) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
    // No input left while the buffer still has space means the stream was cut short. A full buffer
    // may hide pending output, so then the loop goes on.
    if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)) break;
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

InflateOutcome Ours(const TempDir& dir, std::string_view stream, bool raw, size_t room) {
  std::string path = dir.File("stream");
  WriteFile(path, stream);
  Inflater inflater;
  if (raw) {
    // A raw stream is passed off as a zip entry that starts at offset 0 and spans the whole file.
    // Its decoded size is unknown, hence kInflateNoLimit; the final false marks it as not stored.
    StartZipEntry(inflater, path, 0, stream.size(), kInflateNoLimit, false);
  } else {
    StartGzip(inflater, path);
  }
  return InflateAll(inflater, room, size_t{64} << 20);
}

TEST(InflateZlib, EveryLevelAndStrategy) {
  TempDir dir;
  std::mt19937 random(20240301);
  for (int level = 0; level <= 9; ++level) {
    for (int strategy : kStrategies) {
      // 31 is gzip with a 32 KiB window, -15 is raw with the same window, and the last value falls
      // between -9 and -14 for smaller windows. That makes 10 * 5 * 3 = 150 streams.
      for (int windowBits : {31, -15, -9 - static_cast<int>(random() % 6)}) {
        size_t size = random() % 3 == 0 ? random() % 300 : random() % 400000;
        std::string data = MakeData(random, size);
        std::string stream = Compress(data, level, strategy, windowBits, random);
        size_t room = kRooms[random() % std::size(kRooms)];
        InflateOutcome outcome = Ours(dir, stream, windowBits < 0, room);
        std::string what = "level " + std::to_string(level) + " strategy " + std::to_string(strategy) +
                           " window " + std::to_string(windowBits) + " size " + std::to_string(size) +
                           " room " + std::to_string(room);
        ASSERT_EQ(outcome.result, kInflateEnded) << what << ": " << outcome.error;
        // Comparing inside ASSERT_TRUE keeps a mismatch from printing both strings, which can
        // reach 400,000 bytes.
        ASSERT_TRUE(outcome.output == data) << what;
      }
    }
  }
}

TEST(InflateZlib, ManySmallStreamsInTinyRooms) {
  TempDir dir;
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    std::string data = MakeData(random, random() % 3000);
    int level = static_cast<int>(random() % 10);
    int strategy = kStrategies[random() % std::size(kStrategies)];
    std::string stream = Compress(data, level, strategy, 31, random);
    // Rooms run from 258 to 321 bytes, so data of up to 2,999 bytes often has to come out in
    // several portions.
    size_t room = 258 + random() % 64;
    InflateOutcome outcome = Ours(dir, stream, false, room);
    ASSERT_EQ(outcome.result, kInflateEnded) << i << ": " << outcome.error;
    ASSERT_TRUE(outcome.output == data) << i;
  }
}

TEST(InflateZlib, DamagedStreamsNeverDecodeDifferently) {
  TempDir dir;
  std::mt19937 random(99);
  int zlibAccepted = 0;
  for (int i = 0; i < 600; ++i) {
    std::string data = MakeData(random, random() % 20000);
    std::string stream = Compress(data, static_cast<int>(random() % 10),
                                  kStrategies[random() % std::size(kStrategies)], -15, random);
    // The modulo by stream.size() below needs a stream that is not empty.
    if (stream.empty()) continue;
    for (int flips = 1 + static_cast<int>(random() % 3); flips > 0; --flips) {
      stream[random() % stream.size()] ^= static_cast<char>(1 << (random() % 8));
    }
    // A quarter of the streams also lose their tail, down to nothing at all when the new size is
    // 0.
    if (random() % 4 == 0) stream.resize(random() % stream.size());
    std::string expected;
    bool accepted = ZlibInflateRaw(stream, expected);
    InflateOutcome outcome = Ours(dir, stream, true, 258 + random() % 5000);
    // zlib reports the end even with input left over, as when a flipped bit marks an early block
    // as the final one. The decoder must then end at the same place with the same bytes.
    if (accepted) {
      ++zlibAccepted;
      ASSERT_EQ(outcome.result, kInflateEnded) << i << ": " << outcome.error;
      ASSERT_TRUE(outcome.output == expected) << i;
    } else {
      // For a refused stream no particular error is asked for, just that decoding does not stop
      // while still wanting to go on.
      EXPECT_NE(outcome.result, kInflateMore) << i;
    }
  }
  // Without this floor the comparison above could pass without having compared anything.
  EXPECT_GT(zlibAccepted, 20);
}

}  // namespace
}  // namespace tarv::test
