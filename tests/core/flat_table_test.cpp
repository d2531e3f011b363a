#include "core/flat_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/hash.h"

namespace tarv {
namespace {

using namespace std::string_literals;

// A payload whose empty value is not all zero, with a merge rule that is not
// plain addition, as several of the analysis' payloads have.
struct Span {
  uint32_t first = 0xFFFFFFFF;
  uint32_t last = 0;
  uint64_t requests = 0;
};

void WritePayload(std::string& out, const Span& span) {
  AppendU32(out, span.first);
  AppendU32(out, span.last);
  AppendU64(out, span.requests);
}

void ReadPayload(ByteReader& reader, Span& span) {
  span.first = reader.U32();
  span.last = reader.U32();
  span.requests = reader.U64();
}

void MergePayload(Span& target, const Span& incoming) {
  target.first = std::min(target.first, incoming.first);
  target.last = std::max(target.last, incoming.last);
  target.requests += incoming.requests;
}

std::string KeyNumber(int i) { return "/path/" + std::to_string(i); }

template <typename Payload>
std::map<std::string, std::pair<uint64_t, Payload>> Entries(const FlatTable<Payload>& table) {
  std::map<std::string, std::pair<uint64_t, Payload>> result;
  for (const auto& [hash, key, payload] : table) result[std::string(key)] = {hash, payload};
  return result;
}

TEST(FlatTable, StartsWith64EmptySlots) {
  FlatTable<uint64_t> table;
  EXPECT_EQ(table.SlotCount(), 64u);
  EXPECT_EQ(table.count(), 0u);
  EXPECT_TRUE(table.begin() == table.end());
  FlatTable<Span> spans;
  Span& fresh = spans.FindOrAdd(HashBytes("a"), "a");
  EXPECT_EQ(fresh.first, 0xFFFFFFFFu);
  EXPECT_EQ(fresh.requests, 0u);
}

TEST(FlatTable, GrowsAtSevenTenthsAndKeepsEveryEntry) {
  // The payload owns memory, so that moving slots while growing is checked.
  FlatTable<std::string> table;
  int inserted = 0;
  auto insertUpTo = [&](int total) {
    for (; inserted < total; ++inserted) {
      std::string key = KeyNumber(inserted);
      table.FindOrAdd(HashBytes(key), key) = "payload of " + key;
    }
  };
  insertUpTo(44);
  EXPECT_EQ(table.SlotCount(), 64u);
  insertUpTo(45);
  EXPECT_EQ(table.SlotCount(), 128u);
  insertUpTo(89);
  EXPECT_EQ(table.SlotCount(), 128u);
  insertUpTo(90);
  EXPECT_EQ(table.SlotCount(), 256u);
  insertUpTo(5000);
  EXPECT_EQ(table.count(), 5000u);
  EXPECT_LT(table.count() * 10, table.SlotCount() * 7);

  for (int i = 0; i < 5000; ++i) {
    std::string key = KeyNumber(i);
    ASSERT_EQ(table.FindOrAdd(HashBytes(key), key), "payload of " + key);
    const std::string* found = std::as_const(table).Find(HashBytes(key), key);
    ASSERT_TRUE(found != nullptr && *found == "payload of " + key);
  }
  // A missing key, and a key whose hash is stored under another key, find
  // nothing and add nothing.
  EXPECT_EQ(table.Find(HashBytes("absent"), "absent"), nullptr);
  EXPECT_EQ(table.Find(HashBytes(KeyNumber(7)), "absent"), nullptr);
  EXPECT_EQ(table.count(), 5000u);
  size_t walked = 0;
  for (const auto& [hash, key, payload] : table) {
    EXPECT_EQ(hash, HashBytes(key));
    EXPECT_EQ(payload, "payload of " + std::string(key));
    ++walked;
  }
  EXPECT_EQ(walked, 5000u);
}

TEST(FlatTable, LoadLimitIsCheckedBeforeTheProbe) {
  FlatTable<uint64_t> table;
  for (int i = 0; i < 44; ++i) table.FindOrAdd(HashBytes(KeyNumber(i)), KeyNumber(i)) = i;
  size_t arena = table.ArenaBytes();
  ASSERT_EQ(table.SlotCount(), 64u);

  EXPECT_EQ(table.FindOrAdd(HashBytes(KeyNumber(7)), KeyNumber(7)), 7u);
  EXPECT_EQ(table.SlotCount(), 128u);
  EXPECT_EQ(table.count(), 44u);
  EXPECT_EQ(table.ArenaBytes(), arena);
}

TEST(FlatTable, KeysAreComparedWhenHashesCollide) {
  struct Case {
    const char* name;
    std::string first;
    std::string second;
    uint64_t entries;
    size_t arenaBytes;
  };
  const Case cases[] = {
      {"same length, different bytes", "ab", "cd", 2, 4},
      {"different lengths", "ab", "abc", 2, 5},
      {"same key", "ab", "ab", 1, 2},
      {"empty and one NUL", "", "\0"s, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlatTable<uint64_t> table;
    table.FindOrAdd(42, c.first) += 1;
    table.FindOrAdd(42, c.second) += 10;
    EXPECT_EQ(table.count(), c.entries);
    EXPECT_EQ(table.ArenaBytes(), c.arenaBytes);
    EXPECT_EQ(table.FindOrAdd(42, c.first), c.entries == 1 ? 11u : 1u);
    EXPECT_EQ(table.count(), c.entries);
  }
}

TEST(FlatTable, FindOrAddByHashMatchesOnTheHashAlone) {
  FlatTable<uint64_t> table;
  int keysMade = 0;
  auto make = [&](std::string key) {
    return [&keysMade, key] {
      ++keysMade;
      return key;
    };
  };
  table.FindOrAddByHash(7, make("a\x1F"
                                "b\x1F"
                                "c")) += 1;
  table.FindOrAddByHash(7, make("other")) += 1;
  table.FindOrAddByHash(8, make("x")) += 1;
  EXPECT_EQ(keysMade, 2);
  auto entries = Entries(table);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries["a\x1F"
                    "b\x1F"
                    "c"],
            std::make_pair(uint64_t{7}, uint64_t{2}));
  EXPECT_EQ(entries["x"], std::make_pair(uint64_t{8}, uint64_t{1}));
}

// A key given in parts is the key they make joined: where the parts are cut
// does not matter, and keys whose hashes collide stay apart, also once so many
// collide that the table places its keys by their bytes.
TEST(FlatTable, JoinedKeysAreTheKeysTheirPartsMake) {
  using Parts = std::array<std::string_view, 3>;
  struct Case {
    const char* name;
    uint64_t (*hash)(int i);
  } cases[] = {
      {"honest hashes", [](int i) { return HashBytes(KeyNumber(i)); }},
      {"one hash", [](int) { return uint64_t{7}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlatTable<uint64_t> joined;
    FlatTable<uint64_t> whole;
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < 1500; ++i) {
        const std::string key = KeyNumber(i);
        // The same key cut in two places, by round and key.
        const size_t cut = static_cast<size_t>(i + round) % (key.size() + 1);
        const std::string_view view = key;
        joined.FindOrAddJoined(c.hash(i), Parts{view.substr(0, cut), "", view.substr(cut)}) += 1;
        whole.FindOrAdd(c.hash(i), key) += 1;
      }
    }
    // Parts that join to another key, under a hash already taken.
    joined.FindOrAddJoined(c.hash(3), Parts{"/path/", "3", "x"}) += 5;
    whole.FindOrAdd(c.hash(3), "/path/3x") += 5;
    EXPECT_EQ(joined.count(), 1501u);
    EXPECT_EQ(Entries(joined), Entries(whole));
  }
}

TEST(FlatTable, ProbingWrapsFromTheLastSlotToTheFirst) {
  FlatTable<uint64_t> table;
  // 63 and 127 both start at slot 63; 127 wraps to slot 0 and pushes 0 to 1.
  table.FindOrAdd(63, "k63") = 1;
  table.FindOrAdd(127, "k127") = 2;
  table.FindOrAdd(0, "k0") = 3;
  std::vector<std::string> order;
  for (const auto& entry : table) order.emplace_back(entry.key);
  EXPECT_EQ(order, (std::vector<std::string>{"k127", "k0", "k63"}));
  EXPECT_EQ(table.FindOrAdd(127, "k127"), 2u);
  EXPECT_EQ(table.FindOrAdd(0, "k0"), 3u);
  EXPECT_EQ(table.FindOrAdd(63, "k63"), 1u);
}

TEST(FlatTable, PrefetchingALookupChangesNothing) {
  FlatTable<uint64_t> table;
  const std::string longKey(1000, 'u');
  table.FindOrAdd(5, "five") = 5;
  table.FindOrAdd(5 + 64, "displaced") = 69;  // probes from the slot "five" holds
  table.FindOrAdd(9, longKey) = 9;
  table.FindOrAdd(10, "") = 10;
  table.FindOrAdd(63 + 64, "last") = 127;  // from the last slot, the probe of 63 goes on at the first
  const auto before = Entries(table);
  const uint64_t hashes[] = {5, 5 + 64, 9, 10, 11, 63, 63 + 64, ~uint64_t{0}};
  for (uint64_t hash : hashes) {
    SCOPED_TRACE(hash);
    table.PrefetchSlot(hash);
    table.PrefetchSlot(hash, 1);
    table.PrefetchSlot(hash, 4096);  // more than a slot holds: only the slot
    table.PrefetchSlotBytes(hash, 8, 4);
    table.PrefetchSlotBytes(hash, 20, 4096);  // to the slot's end only
    table.PrefetchSlotBytes(hash, 24, 8);     // past the slot: nothing
    table.PrefetchSlotBytes(hash, 0, 0);
    table.PrefetchKey(hash);
    EXPECT_EQ(Entries(table), before);
    EXPECT_EQ(table.count(), 5u);
    EXPECT_EQ(table.SlotCount(), 64u);
    EXPECT_EQ(table.ArenaBytes(), 4u + 9u + 1000u + 4u);
  }
  EXPECT_EQ(table.FindOrAdd(5 + 64, "displaced"), 69u);
  EXPECT_EQ(table.FindOrAdd(9, longKey), 9u);
}

TEST(FlatTable, GuessAtProbeStartReadsTheFirstSlotOfTheProbeAlone) {
  FlatTable<uint64_t> table;
  table.FindOrAdd(5, "five") = 5;
  table.FindOrAdd(5 + 64, "displaced") = 69;
  table.FindOrAdd(5, "same hash") = 55;  // placed after the two
  const uint64_t* five = &table.FindOrAdd(5, "five");
  struct Case {
    const char* name;
    uint64_t hash;
    const uint64_t* guess;
  };
  const Case cases[] = {
      {"the first key of its hash at its slot", 5, five},
      {"a key placed further on", 5 + 64, nullptr},
      {"an empty slot", 6, nullptr},
      {"a hash that shares the slot", 5 + 128, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(table.GuessAtProbeStart(c.hash), c.guess) << c.name;
  EXPECT_EQ(table.count(), 3u);
}

TEST(FlatTable, CanonicalOrderDoesNotDependOnTheOrderOfInsertion) {
  // Hashes 1, 65 and 129 all start at slot 1, and a colliding pair shares one
  // hash: the order they came in decides the slots until the table is
  // canonicalized, after which both tables walk and write the same.
  const std::vector<std::pair<uint64_t, std::string>> keys = {
      {129, "c"}, {1, "a"}, {65, "b"}, {65, "b2"}, {2, "d"}};
  FlatTable<uint64_t> forward;
  FlatTable<uint64_t> backward;
  for (size_t i = 0; i < keys.size(); ++i) {
    forward.FindOrAdd(keys[i].first, keys[i].second) = i;
    backward.FindOrAdd(keys[keys.size() - 1 - i].first, keys[keys.size() - 1 - i].second) = keys.size() - 1 - i;
  }
  auto written = [](const FlatTable<uint64_t>& table) {
    std::string out;
    WriteTable(out, table);
    return out;
  };
  ASSERT_NE(written(forward), written(backward));
  forward.Canonicalize();
  backward.Canonicalize();
  EXPECT_EQ(written(forward), written(backward));
  std::vector<std::string> order;
  for (const auto& entry : forward) order.emplace_back(entry.key);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "d", "b", "b2", "c"}));
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(forward.FindOrAdd(keys[i].first, keys[i].second), i);
}

// The merges a table of each part sees, in the order they came: merging
// every part at once must keep it, as the per-client runs depend on it.
struct Trail {
  std::string merges;
};

void WritePayload(std::string& out, const Trail& trail) { AppendBytes(out, trail.merges); }
void MergePayload(Trail& target, const Trail& incoming) { target.merges += "<" + incoming.merges; }

std::string Written(const FlatTable<Trail>& table) {
  std::string out;
  WriteTable(out, table);
  return out;
}

// The parts merged into target() at once, after checking that it holds what
// merging them one entry after another (then laying the table out
// canonically) holds: the same bytes written, slots and key bytes.
FlatTable<Trail> MergedAtOnceAsInTurn(FlatTable<Trail> (*target)(), const std::vector<FlatTable<Trail>>& parts,
                                      bool byHash) {
  FlatTable<Trail> inTurn = target();
  for (const FlatTable<Trail>& part : parts) {
    for (const auto& entry : part) {
      Trail& into = byHash ? inTurn.FindOrAddByHash(entry.hash, [&] { return entry.key; })
                           : inTurn.FindOrAdd(entry.hash, entry.key);
      MergePayload(into, entry.payload);
    }
  }
  inTurn.Canonicalize();
  FlatTable<Trail> atOnce = target();
  std::vector<const FlatTable<Trail>*> list;
  for (const FlatTable<Trail>& part : parts) list.push_back(&part);
  atOnce.MergeCanonical(list, byHash);
  EXPECT_EQ(Written(atOnce), Written(inTurn));
  EXPECT_EQ(atOnce.SlotCount(), inTurn.SlotCount());
  EXPECT_EQ(atOnce.ArenaBytes(), inTurn.ArenaBytes());  // every key held once
  return atOnce;
}

TEST(FlatTable, MergingEveryPartAtOnceEqualsMergingThemInTurn) {
  // Keys shared by some parts, two keys under one hash, a key only the target
  // holds, and enough keys that the merged table grows.
  std::vector<FlatTable<Trail>> parts(4);
  for (int p = 0; p < 4; ++p) {
    for (int i = p * 40; i < p * 40 + 90; ++i) {
      parts[p].FindOrAdd(HashBytes(KeyNumber(i)), KeyNumber(i)).merges = "p" + std::to_string(p);
    }
    parts[p].FindOrAdd(7, "x" + std::to_string(p % 2)).merges = "c" + std::to_string(p);
  }
  for (const bool byHash : {false, true}) {
    SCOPED_TRACE(byHash ? "by hash" : "by key");
    auto target = [] {
      FlatTable<Trail> table;
      table.FindOrAdd(HashBytes(KeyNumber(5)), KeyNumber(5)).merges = "t";
      table.FindOrAdd(HashBytes("only"), "only").merges = "t";
      return table;
    };
    FlatTable<Trail> atOnce = MergedAtOnceAsInTurn(target, parts, byHash);
    EXPECT_EQ(atOnce.count(), byHash ? 212u : 213u);
    // Added to afterwards, it finds what it holds.
    EXPECT_EQ(atOnce.FindOrAdd(HashBytes(KeyNumber(45)), KeyNumber(45)).merges, "<p0<p1");
  }
}

// The parts of a split scan: most hold only keys no other part has, whose
// arenas the merge takes whole, beside one that shares keys. Thousands of
// keys spread over many buckets of the sort, and a crowd of small hashes
// falls into one bucket, each hash under a key of every part.
TEST(FlatTable, MergingPartsOfNewKeysAtOnceEqualsMergingThemInTurn) {
  std::vector<FlatTable<Trail>> parts(5);
  for (int p = 0; p < 3; ++p) {
    for (int i = p * 3000; i < p * 3000 + 3000; ++i) {
      parts[p].FindOrAdd(HashBytes(KeyNumber(i)), KeyNumber(i)).merges = "n" + std::to_string(p);
    }
    for (int i = 0; i < 40; ++i) {
      const std::string key = "small" + std::to_string(p) + "-" + std::to_string(i);
      parts[p].FindOrAdd(static_cast<uint64_t>(i), key).merges = "s" + std::to_string(p);
    }
  }
  // parts[3] stays empty; parts[4] meets keys of the target and of parts[1].
  for (int i = 2990; i < 3010; ++i) parts[4].FindOrAdd(HashBytes(KeyNumber(i)), KeyNumber(i)).merges = "m";
  parts[4].FindOrAdd(HashBytes("only"), "only").merges = "m";
  parts[4].FindOrAdd(3, "small1-3").merges = "m";
  for (const bool byHash : {false, true}) {
    SCOPED_TRACE(byHash ? "by hash" : "by key");
    auto target = [] {
      FlatTable<Trail> table;
      table.FindOrAdd(HashBytes("only"), "only").merges = "t";
      table.FindOrAdd(7, "small9").merges = "t";
      return table;
    };
    FlatTable<Trail> atOnce = MergedAtOnceAsInTurn(target, parts, byHash);
    // Keys from an arena taken whole and from one copied key by key are found.
    EXPECT_EQ(atOnce.FindOrAdd(HashBytes(KeyNumber(8999)), KeyNumber(8999)).merges, "<n2");
    EXPECT_EQ(atOnce.FindOrAdd(HashBytes(KeyNumber(3005)), KeyNumber(3005)).merges, "<n1<m");
    EXPECT_EQ(atOnce.FindOrAdd(HashBytes(KeyNumber(3010)), KeyNumber(3010)).merges, "<n1");
    const uint64_t count = atOnce.count();
    EXPECT_EQ(atOnce.FindOrAdd(HashBytes("only"), "only").merges, "t<m");
    EXPECT_EQ(atOnce.count(), count);
  }
}

TEST(FlatTable, CanonicalLayoutDependsOnTheCountAlone) {
  // 89 keys fill 128 slots to the load limit: a lookup after the last
  // insertion grows the table, a merge that ends on an insertion does not.
  // Laid out canonically both hold the same slots, so they write the same.
  FlatTable<uint64_t> inserted;
  FlatTable<uint64_t> lookedUp;
  for (int i = 0; i < 89; ++i) {
    inserted.FindOrAdd(HashBytes(KeyNumber(i)), KeyNumber(i)) = 1;
    lookedUp.FindOrAdd(HashBytes(KeyNumber(i)), KeyNumber(i)) = 1;
  }
  lookedUp.FindOrAdd(HashBytes(KeyNumber(0)), KeyNumber(0));
  ASSERT_NE(inserted.SlotCount(), lookedUp.SlotCount());
  inserted.Canonicalize();
  lookedUp.Canonicalize();
  EXPECT_EQ(inserted.SlotCount(), lookedUp.SlotCount());
  std::string a;
  std::string b;
  WriteTable(a, inserted);
  WriteTable(b, lookedUp);
  EXPECT_EQ(a, b);
  // A lookup of a present key no longer moves a canonical table.
  const size_t slots = inserted.SlotCount();
  inserted.FindOrAdd(HashBytes(KeyNumber(3)), KeyNumber(3));
  EXPECT_EQ(inserted.SlotCount(), slots);
}

TEST(FlatTable, EmptyTableWritesOnlyItsCount) {
  std::string out;
  WriteTable(out, FlatTable<uint64_t>());
  EXPECT_EQ(out, std::string(8, '\0'));
}

TEST(FlatTable, WriteLayoutIsCountThenHashLengthKeyPayload) {
  FlatTable<uint64_t> table;
  table.FindOrAdd(0x1122334455667788ULL, "ab") = 5;
  std::string out;
  WriteTable(out, table);
  EXPECT_EQ(out,
            "\x01\0\0\0\0\0\0\0"s
            "\x88\x77\x66\x55\x44\x33\x22\x11"s
            "\x02\0\0\0ab"s
            "\x05\0\0\0\0\0\0\0"s);
}

TEST(FlatTable, ReadTableIntoMergesPresentKeysAndInsertsNewOnes) {
  FlatTable<Span> source;
  source.FindOrAdd(HashBytes("/a"), "/a") = Span{100, 200, 3};
  // Stored hashes are trusted, not recomputed: this one is not HashBytes("/b").
  source.FindOrAdd(12345, "/b") = Span{50, 60, 7};
  std::string bytes;
  WriteTable(bytes, source);

  FlatTable<Span> target;
  target.FindOrAdd(HashBytes("/a"), "/a") = Span{90, 150, 5};
  ByteReader reader(bytes);
  ReadTableInto(reader, target);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(reader.Remaining(), 0u);

  auto entries = Entries(target);
  ASSERT_EQ(entries.size(), 2u);
  const Span& a = entries["/a"].second;
  EXPECT_EQ(std::make_tuple(a.first, a.last, a.requests), std::make_tuple(90u, 200u, 8u));
  EXPECT_EQ(entries["/b"].first, 12345u);
  const Span& b = entries["/b"].second;
  EXPECT_EQ(std::make_tuple(b.first, b.last, b.requests), std::make_tuple(50u, 60u, 7u));
}

TEST(FlatTable, WrittenTableReadsBackIntoAnEmptyOne) {
  FlatTable<uint64_t> source;
  for (int i = 0; i < 300; ++i) source.FindOrAdd(HashBytes(KeyNumber(i)), KeyNumber(i)) = i * 3 + 1;
  std::string bytes;
  WriteTable(bytes, source);
  FlatTable<uint64_t> copy;
  ByteReader reader(bytes);
  ReadTableInto(reader, copy);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(Entries(copy), Entries(source));
}

// Stored hashes come from outside, and HashBytes is public: keys whose
// hashes were made to collide (one hash for all, as some lengths of text
// give, or one low part that every table size keeps) are read in full, the
// table placing them by a keyed hash once a probe grows long instead of
// walking all the others per insertion. Every key is still found, and a
// merge of such tables keeps them all.
TEST(FlatTable, HashesMadeToCollideAreReadInFull) {
  constexpr uint64_t kEntries = 20000;
  struct Case {
    std::string name;
    uint64_t (*hash)(uint64_t i);
  } cases[] = {
      {"one hash", [](uint64_t) { return uint64_t{7}; }},
      {"one low part", [](uint64_t i) { return i << 40 | 0x55; }},
      {"honest hashes", [](uint64_t i) { return HashBytes(KeyNumber(static_cast<int>(i))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    AppendU64(bytes, kEntries);
    for (uint64_t i = 0; i < kEntries; ++i) {
      std::string key = KeyNumber(static_cast<int>(i));
      AppendU64(bytes, c.hash(i));
      AppendU32(bytes, static_cast<uint32_t>(key.size()));
      AppendBytes(bytes, key);
      AppendU64(bytes, 1);
    }
    FlatTable<uint64_t> table;
    ByteReader reader(bytes);
    ReadTableInto(reader, table);
    ASSERT_FALSE(reader.failed());
    ASSERT_EQ(table.count(), kEntries);
    FlatTable<uint64_t> byHash;
    for (uint64_t i = 0; i < kEntries; ++i) {
      const std::string key = KeyNumber(static_cast<int>(i));
      const uint64_t* found = table.Find(c.hash(i), key);
      ASSERT_NE(found, nullptr) << key;
      EXPECT_EQ(*found, 1u);
      byHash.FindOrAddByHash(c.hash(i), [&] { return key; }) += 1;
    }
    // Entries that match on the hash alone: one for all, or one each; laid
    // out again, each is still found by its hash.
    const uint64_t distinct = c.hash(0) == c.hash(1) ? 1u : kEntries;
    EXPECT_EQ(byHash.count(), distinct);
    byHash.Canonicalize();
    for (uint64_t i = 0; i < kEntries; ++i) byHash.FindOrAddByHash(c.hash(i), [] { return "/other"; }) += 1;
    EXPECT_EQ(byHash.count(), distinct);

    FlatTable<uint64_t> other;
    ByteReader again(bytes);
    ReadTableInto(again, other);
    std::vector<FlatTable<uint64_t>*> parts = {&table, &other};
    FlatTable<uint64_t> merged;
    merged.MergeCanonicalDropping(parts, false);
    ASSERT_EQ(merged.count(), kEntries);
    for (uint64_t i = 0; i < kEntries; i += 997) {
      const std::string key = KeyNumber(static_cast<int>(i));
      ASSERT_NE(merged.Find(c.hash(i), key), nullptr) << key;
      EXPECT_EQ(*merged.Find(c.hash(i), key), 2u);
    }
  }
}

// A table is written in its slot order. Read into a table that grows from 64
// slots, the second half of a large table's slots would land on the first
// half's and pile up into probes far past the bound at some fills (70,000 of
// 131,072 slots); read and merged, such tables keep every entry. Larger
// tables written as they grew (not laid out again) too.
TEST(FlatTable, TablesOfManyEntriesReadAndMergeInTheirSlotOrder) {
  for (int entries : {70000, 90000, 150000}) {
    for (bool canonical : {true, false}) {
      SCOPED_TRACE(std::to_string(entries) + (canonical ? " laid out" : " as grown"));
      FlatTable<uint64_t> source;
      for (int i = 0; i < entries; ++i) source.FindOrAdd(HashBytes(KeyNumber(i)), KeyNumber(i)) = 1;
      if (canonical) source.Canonicalize();
      std::string bytes;
      WriteTable(bytes, source);
      FlatTable<uint64_t> read;
      ByteReader reader(bytes);
      ReadTableInto(reader, read);
      EXPECT_FALSE(reader.failed());
      EXPECT_EQ(read.count(), static_cast<uint64_t>(entries));
      EXPECT_LE(read.SlotCount(), source.SlotCount());

      FlatTable<uint64_t> merged;
      MergeTable(merged, source);
      EXPECT_EQ(Entries(merged), Entries(source));
      EXPECT_LE(merged.SlotCount(), source.SlotCount());
    }
  }
}

TEST(FlatTable, TruncatedInputFailsAndKeepsWhatWasMerged) {
  FlatTable<uint64_t> source;
  source.FindOrAdd(1, "first") = 1;
  source.FindOrAdd(2, "second") = 2;
  source.FindOrAdd(3, "third") = 3;
  std::string bytes;
  WriteTable(bytes, source);
  // Entry i ends at 8 + the sizes of entries 0..i (12 + key + 8 each).
  const size_t firstEnd = 8 + 12 + 5 + 8;
  const size_t secondEnd = firstEnd + 12 + 6 + 8;
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    FlatTable<uint64_t> target;
    ByteReader reader(std::string_view(bytes).substr(0, cut));
    ReadTableInto(reader, target);
    ASSERT_TRUE(reader.failed()) << cut;
    uint64_t complete = cut >= secondEnd ? 2 : cut >= firstEnd ? 1 : 0;
    // A count the remaining bytes cannot hold is refused before any entry.
    if (cut < 8 + 3 * 12) complete = 0;
    EXPECT_EQ(target.count(), complete) << cut;
  }
}

TEST(FlatTable, HugeCountFailsAtOnce) {
  std::string bytes;
  AppendU64(bytes, 1ULL << 62);
  AppendU64(bytes, 9);
  AppendU32(bytes, 1);
  AppendBytes(bytes, "k");
  AppendU64(bytes, 1);
  FlatTable<uint64_t> target;
  ByteReader reader(bytes);
  ReadTableInto(reader, target);
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(target.count(), 0u);
}

}  // namespace
}  // namespace tarv
