// The input decoder: bytes from the terminal in, events out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/term/decoder.hpp"

namespace tovra::platform::term {
namespace {

using Clock = InputDecoder::Clock;

// Events as short texts: a key by its name (with "*" when it is a text key
// and its text differs from what the name shows), others by kind.
std::string describe(const Event& event) {
  if (auto* key = std::get_if<KeyEvent>(&event)) {
    std::string name = key->Name();
    if (key->IsText() && name.find("Rune[" + key->Text + "]") == std::string::npos) name += "*" + key->Text;
    return name;
  }
  if (auto* paste = std::get_if<PasteEvent>(&event)) return paste->Start ? "paste-start" : "paste-end";
  if (auto* mouse = std::get_if<MouseEvent>(&event)) {
    return "mouse(" + std::to_string(mouse->X) + "," + std::to_string(mouse->Y) + "," +
           std::to_string(static_cast<int>(mouse->Button)) + (mouse->Release ? ",up" : "") +
           (mouse->Motion ? ",motion" : "") + ")";
  }
  if (auto* focus = std::get_if<FocusEvent>(&event)) return focus->Focused ? "focus-in" : "focus-out";
  return "other";
}

// Feeds each chunk as one read, then lets the waits run out.
std::vector<std::string> decode(const std::vector<std::string>& chunks, bool extended = false) {
  InputDecoder decoder;
  decoder.SetExtended(extended);
  std::vector<Event> events;
  auto now = Clock::time_point{};
  for (const auto& chunk : chunks) decoder.Feed(chunk, now, events);
  decoder.Expire(now + std::chrono::seconds(2), events);
  std::vector<std::string> names;
  for (const auto& event : events) names.push_back(describe(event));
  return names;
}

using Names = std::vector<std::string>;

struct Case {
  std::string bytes;
  Names events;
};

void expectAll(const std::vector<Case>& cases, bool extended = false) {
  for (const auto& c : cases) {
    std::string shown;
    for (unsigned char b : c.bytes)
      shown += (b < 0x20 || b >= 0x7F) ? "\\x" + std::to_string(b) + " " : std::string(1, b);
    EXPECT_EQ(decode({c.bytes}, extended), c.events) << shown;
  }
}

TEST(TermDecoder, SingleBytes) {
  expectAll({
      {"a", {"Rune[a]"}},
      {"Z", {"Rune[Z]"}},
      {" ", {"Rune[ ]"}},
      {"\x08", {"Backspace"}},
      {"\x7f", {"Backspace"}},
      {"\t", {"Tab"}},
      {"\r", {"Enter"}},
      {"\x01", {"Ctrl+A"}},
      {"\x11", {"Ctrl+Q"}},
      {"\x03", {"Ctrl+C"}},
      {"\x1a", {"Ctrl+Z"}},
      {"\n", {"Ctrl+J"}},
      // ctrl+space, ctrl+\, ctrl+], ctrl+^, ctrl+_: no text keys, they type nothing.
      {std::string(1, '\0'), {"Ctrl+Key[0, ]"}},
      {"\x1c", {"Ctrl+Key[28,\\]"}},
      {"\x1d", {"Ctrl+Key[29,]]"}},
      {"\x1e", {"Ctrl+Key[30,^]"}},
      {"\x1f", {"Ctrl+Key[31,_]"}},
      {"\x1b", {"Esc"}},
      {"ab", {"Rune[a]", "Rune[b]"}},
  });
}

TEST(TermDecoder, TextAndInvalidUtf8) {
  expectAll({
      {"é", {"Rune[é]"}},
      {"中", {"Rune[中]"}},
      {"e\xcc\x81", {"Rune[e\xcc\x81]"}},                          // a letter and its mark are one key
      {"\xff", {"Rune[\xef\xbf\xbd]"}},                            // invalid byte: U+FFFD
      {"\xc3(", {"Rune[\xef\xbf\xbd]", "Rune[(]"}},                // a cut character, then more
      {"\xe4\xb8", {"Rune[\xef\xbf\xbd]", "Rune[\xef\xbf\xbd]"}},  // never completed
      {"\xc2\x9b", {"Rune[\xef\xbf\xbd]"}},                        // C1 control as UTF-8
      {"\xed\xa0\x80", {"Rune[\xef\xbf\xbd]", "Rune[\xef\xbf\xbd]", "Rune[\xef\xbf\xbd]"}},  // surrogate
  });
}

TEST(TermDecoder, AltPrefix) {
  expectAll({
      {"\x1b"
       "a",
       {"Alt+Rune[a]"}},
      {"\x1b\x11", {"Alt+Ctrl+Q"}},
      {"\x1b\x7f", {"Alt+Backspace"}},
      {"\x1b\r", {"Alt+Enter"}},
      {"\x1b\x1b", {"Alt+Esc"}},
      {"\x1b\x1b[A", {"Alt+Up"}},
      {"\x1b[", {"Alt+Rune[[]"}},
      {"\x1bO", {"Alt+Rune[O]"}},
      {"\x1bP", {"Alt+Rune[P]"}},
      {"\x1b]", {"Alt+Rune[]]"}},
      {"\x1b\xc3\xa9", {"Alt+Rune[é]"}},
      {std::string("\x1b\0a", 3), {"Alt+Ctrl+Key[0, ]", "Rune[a]"}},
  });
}

TEST(TermDecoder, LegacySequences) {
  expectAll({
      {"\x1b[A", {"Up"}},           {"\x1b[B", {"Down"}},         {"\x1b[C", {"Right"}},
      {"\x1b[D", {"Left"}},         {"\x1b[H", {"Home"}},         {"\x1b[F", {"End"}},
      {"\x1bOA", {"Up"}},           {"\x1bOH", {"Home"}},         {"\x1b[1;2A", {"Shift+Up"}},
      {"\x1b[1;5D", {"Ctrl+Left"}}, {"\x1b[1;3C", {"Alt+Right"}}, {"\x1b[1;6B", {"Shift+Ctrl+Down"}},
      {"\x1b[1;9A", {"Meta+Up"}},   {"\x1b[1;129A", {"Up"}},  // lock bits are left out
      {"\x1bOP", {"F1"}},           {"\x1bOS", {"F4"}},           {"\x1b[1;2P", {"Shift+F1"}},
      {"\x1b[1;5R", {"Ctrl+F3"}},   {"\x1b[E", {"Center"}},       {"\x1b[1;5E", {"Ctrl+Center"}},
      {"\x1b[2~", {"Insert"}},      {"\x1b[3~", {"Delete"}},      {"\x1b[3;5~", {"Ctrl+Delete"}},
      {"\x1b[1~", {"Home"}},        {"\x1b[7~", {"Home"}},        {"\x1b[4~", {"End"}},
      {"\x1b[8~", {"End"}},         {"\x1b[5~", {"PgUp"}},        {"\x1b[6~", {"PgDn"}},
      {"\x1b[11~", {"F1"}},         {"\x1b[15~", {"F5"}},         {"\x1b[17~", {"F6"}},
      {"\x1b[21~", {"F10"}},        {"\x1b[23~", {"F11"}},        {"\x1b[24;2~", {"Shift+F12"}},
      {"\x1b[25~", {"F13"}},        {"\x1b[29~", {"F16"}},        {"\x1b[34~", {"F20"}},
      {"\x1b[Z", {"Backtab"}},      {"\x1b[[A", {"F1"}},          {"\x1b[[E", {"F5"}},
      {"\x1bOM", {"Enter"}},        {"\x1bOj", {"Rune[*]"}},      {"\x1bOp", {"Rune[0]"}},
      {"\x1bO5A", {"Ctrl+Up"}},
  });
}

TEST(TermDecoder, ExtendedKeys) {
  // kitty flags 1+8+16, modifyOtherKeys and the CSI u form that tmux sends.
  expectAll(
      {
          {"\x1b[97;;97u", {"Rune[a]"}},
          {"\x1b[97u", {"Rune[a]"}},
          {"\x1b[97;2;65u", {"Shift+Rune[A]"}},
          {"\x1b[97:65;2u", {"Shift+Rune[A]"}},
          {"\x1b[122;2u", {"Shift+Rune[z]"}},
          {"\x1b[97;5u", {"Ctrl+A"}},
          {"\x1b[115;6u", {"Shift+Ctrl+S"}},
          {"\x1b[97;3;97u", {"Alt+Rune[a]"}},
          {"\x1b[49;5u", {"Ctrl+Rune[1]"}},
          {"\x1b[27u", {"Esc"}},
          {"\x1b[27;3u", {"Alt+Esc"}},
          {"\x1b[13u", {"Enter"}},
          {"\x1b[9u", {"Tab"}},
          {"\x1b[9;2u", {"Shift+Tab"}},
          {"\x1b[Z", {"Shift+Tab"}},
          {"\x1b[127;5u", {"Ctrl+Backspace"}},
          {"\x1b[57441;2u", {"LeftShift"}},
          {"\x1b[57448;5u", {"RightCtrl"}},
          {"\x1b[57443;3u", {"LeftAlt"}},
          {"\x1b[57444;9u", {"LeftMeta"}},
          {"\x1b[57442;6u", {"Shift+LeftCtrl"}},
          {"\x1b[57358u", {"CapsLock"}},
          {"\x1b[57363u", {"Menu"}},
          {"\x1b[57376u", {"F13"}},
          {"\x1b[57398u", {"F35"}},
          {"\x1b[57399u", {"Rune[0]"}},
          {"\x1b[57414u", {"Enter"}},
          {"\x1b[57419;5u", {"Ctrl+Up"}},
          {"\x1b[57428u", {"Key[57428,]"}},
          {"\x1b[97;1:3u", {}},              // release: dropped
          {"\x1b[97;1:2;97u", {"Rune[a]"}},  // repeat: a press
          {"\x1b[1;5:3A", {}},
          {"\x1b[1;5:1A", {"Ctrl+Up"}},
          {"\x1b[233;;233u", {"Rune[é]"}},
          {"\x1b[97;;1:2u", {"Rune[a]"}},  // control code points in the text are dropped
          {"\x1b[27;5;9~", {"Ctrl+Tab"}},  // modifyOtherKeys
          {"\x1b[27;2;65~", {"Shift+Rune[A]"}},
          {"\x1b[27;5;49~", {"Ctrl+Rune[1]"}},
          {"\x1b[27;3;13~", {"Alt+Enter"}},
          {"\x1b[13;5u", {"Ctrl+Enter"}},
          {"\x1b[55296u", {}},  // a surrogate is no key
          // The control bytes' keys have the same names in every form.
          {"\x1b[32;5u", {"Ctrl+Key[0, ]"}},
          {"\x1b[27;5;32~", {"Ctrl+Key[0, ]"}},
          {"\x1b[27;5;92~", {"Ctrl+Key[28,\\]"}},
          {"\x1b[93;5u", {"Ctrl+Key[29,]]"}},
          {"\x1b[95;7u", {"Alt+Ctrl+Key[31,_]"}},
          {"\x1b[92;3u", {"Alt+Rune[\\]"}},
      },
      true);
}

TEST(TermDecoder, MouseFocusAndReplies) {
  expectAll({
      {"\x1b[<0;10;5M", {"mouse(9,4,1)"}},
      {"\x1b[<0;10;5m", {"mouse(9,4,1,up)"}},
      {"\x1b[<32;3;4M", {"mouse(2,3,1,motion)"}},
      {"\x1b[<35;3;4M", {"mouse(2,3,0,motion)"}},
      {"\x1b[<64;1;1M", {"mouse(0,0,4)"}},
      {"\x1b[<65;1;1M", {"mouse(0,0,5)"}},
      {"\x1b[M !!", {"mouse(0,0,1)"}},
      {"\x1b[M#!!", {"mouse(0,0,0,up)"}},
      {"\x1b[I", {"focus-in"}},
      {"\x1b[O", {"focus-out"}},
      {"\x1b[?1u", {}},
      {"\x1b[?62;22c", {}},
      {"\x1b[?2026;2$y", {}},
      {"\x1b[>4;1m", {}},
      {"\x1b]11;rgb:0000/0000/0000\x07"
       "a",
       {"Rune[a]"}},
      {"\x1bP1$r0m\x1b\\b", {"Rune[b]"}},
      {"\x1b[12;40R", {"Shift+Alt+Meta+Ctrl+F3"}},  // never asked for; read as the key it spells
  });

  InputDecoder decoder;
  std::vector<Event> events;
  decoder.Feed("\x1b[?25u\x1b[?2026;1$y\x1b[>4;2m\x1b[?62;c", Clock::time_point{}, events);
  EXPECT_TRUE(events.empty());
  const auto& replies = decoder.Replies();
  EXPECT_EQ(replies.KittyFlags, 25);
  EXPECT_TRUE(replies.KittyBeforeAttributes);
  EXPECT_TRUE(replies.PrimaryAttributes);
  EXPECT_EQ(replies.Modes.at(2026), 1);
  EXPECT_EQ(replies.ModifyOtherKeys, 2);

  InputDecoder late;
  late.Feed("\x1b[?62c\x1b[?1u", Clock::time_point{}, events);
  EXPECT_FALSE(late.Replies().KittyBeforeAttributes);
}

TEST(TermDecoder, GarbageKeepsWhatFollows) {
  expectAll({
      {"\x1b[1;2Xa", {"Rune[a]"}},  // unknown final byte
      {"\x1b[99~b", {"Rune[b]"}},   // unknown number
      {"\x1b[1\x01", {"Ctrl+A"}},   // broken off by a control byte
      {"\x1b[1\x1b[B", {"Down"}},   // broken off by the next sequence
      {"\x1b[1;5", {}},             // never finished
      {"\x1b[" + std::string(300, '1') + "~c", {"Rune[c]"}},
      {"\x1b[?999;1$yx", {"Rune[x]"}},
      {"\x1b[>1;2cx", {"Rune[x]"}},
  });
}

TEST(TermDecoder, SplitReadsJoin) {
  struct SplitCase {
    std::vector<std::string> chunks;
    Names events;
  };
  const std::vector<SplitCase> cases = {
      {{"\x1b", "[A"}, {"Up"}},
      {{"\x1b[", "1;5", "D"}, {"Ctrl+Left"}},
      {{"\xe4", "\xb8", "\xad"}, {"Rune[中]"}},
      {{"\xc3", "\xa9x"}, {"Rune[é]", "Rune[x]"}},
      {{"\x1b[<0;1", "0;5M"}, {"mouse(9,4,1)"}},
      {{"\x1b[20", "0~ab\x1b[2", "01~c"}, {"paste-start", "Rune[a]", "Rune[b]", "paste-end", "Rune[c]"}},
      {{"\x1b]0;", "title\x07z"}, {"Rune[z]"}},
      // Plain keys, then the start of a sequence or a character in the same read.
      {{"ab\x1b", "[A"}, {"Rune[a]", "Rune[b]", "Up"}},
      {{"a\r\xe4", "\xb8\xad"}, {"Rune[a]", "Enter", "Rune[中]"}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.chunks), c.events) << c.chunks[0];

  // Every split point of a mixed input gives the same events as one read.
  const std::string input = "a\x1b[1;5A\xe4\xb8\xad\x1b[97;2;65u\x1b[<0;3;4M\x1bOPz";
  const Names whole = decode({input});
  for (std::size_t cut = 1; cut < input.size(); ++cut) {
    EXPECT_EQ(decode({input.substr(0, cut), input.substr(cut)}), whole) << "cut at " << cut;
  }
}

TEST(TermDecoder, PasteIsTextUntilTheEndMarker) {
  expectAll({
      {"\x1b[200~hi\r\x1b[A\x1b[201~",
       {"paste-start", "Rune[h]", "Rune[i]", "Enter", "Esc", "Rune[[]", "Rune[A]", "paste-end"}},
      {"\x1b[200~\x1b[201~\x1b[A", {"paste-start", "paste-end", "Up"}},
  });
}

// A paste start whose end never comes: the block ends once no byte has come
// for the paste wait, and the keys after it are keys again.
TEST(TermDecoder, PasteWithoutItsEndEndsAfterTheWait) {
  InputDecoder decoder;
  std::vector<Event> events;
  auto start = Clock::time_point{};
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& event : events) out.push_back(describe(event));
    events.clear();
    return out;
  };
  decoder.Feed("\x1b[200~ab", start, events);
  EXPECT_EQ(names(), (Names{"paste-start", "Rune[a]", "Rune[b]"}));
  EXPECT_EQ(decoder.Deadline(), start + InputDecoder::PasteWait);
  // Each byte starts the wait again.
  auto later = start + InputDecoder::PasteWait - std::chrono::milliseconds(1);
  decoder.Expire(later, events);
  decoder.Feed("\x1b[2", later, events);
  decoder.Expire(later + InputDecoder::SequenceWait, events);
  EXPECT_EQ(names(), (Names{"Esc", "Rune[[]", "Rune[2]"}));
  EXPECT_TRUE(decoder.InPaste());
  decoder.Expire(later + InputDecoder::PasteWait - std::chrono::milliseconds(1), events);
  EXPECT_EQ(names(), Names{});
  decoder.Expire(later + InputDecoder::PasteWait, events);
  EXPECT_EQ(names(), Names{"paste-end"});
  EXPECT_FALSE(decoder.InPaste());
  EXPECT_FALSE(decoder.Deadline().has_value());
  decoder.Feed("\x1b[24~\x11", later + InputDecoder::PasteWait, events);
  EXPECT_EQ(names(), (Names{"F12", "Ctrl+Q"}));
}

TEST(TermDecoder, EscWaitsBriefly) {
  InputDecoder decoder;
  std::vector<Event> events;
  auto start = Clock::time_point{};
  decoder.Feed("\x1b", start, events);
  EXPECT_TRUE(events.empty());
  ASSERT_TRUE(decoder.Deadline().has_value());
  EXPECT_EQ(*decoder.Deadline() - start, InputDecoder::EscWait);
  decoder.Expire(start + std::chrono::milliseconds(10), events);
  EXPECT_TRUE(events.empty());

  // A key within the wait makes it Alt+key.
  decoder.Feed("x", start + std::chrono::milliseconds(10), events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<KeyEvent>(events[0]).Name(), "Alt+Rune[x]");
  EXPECT_FALSE(decoder.Deadline().has_value());

  // After the wait, it is Esc and the next key is plain.
  events.clear();
  decoder.Feed("\x1b", start, events);
  decoder.Expire(start + InputDecoder::EscWait, events);
  decoder.Feed("x", start + InputDecoder::EscWait, events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<KeyEvent>(events[0]).Name(), "Esc");
  EXPECT_EQ(std::get<KeyEvent>(events[1]).Name(), "Rune[x]");

  // A started sequence waits longer than a lone ESC.
  decoder.Feed("\x1b[1;", start, events);
  EXPECT_EQ(*decoder.Deadline() - start, InputDecoder::SequenceWait);
}

TEST(TermDecoder, OverlongStringIsSkippedToItsEnd) {
  InputDecoder decoder;
  std::vector<Event> events;
  auto now = Clock::time_point{};
  decoder.Feed("\x1b]", now, events);
  const std::string chunk(4096, 'x');
  for (int i = 0; i < 20; ++i) decoder.Feed(chunk, now, events);
  decoder.Feed("\x1b", now, events);
  decoder.Feed("\\k", now, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<KeyEvent>(events[0]).Name(), "Rune[k]");
}

TEST(TermDecoder, RandomGarbageNeverSticks) {
  // Bytes drawn mostly from what sequences are made of; after the waits run
  // out nothing is held back, and plain text typed afterwards comes through.
  const std::string alphabet =
      "\x1b\x1b\x1b[[O;:?<>$~u0123456789Mm\x07\\\xc3\xa9\xe4\xb8\xad\x80\xff"
      "aZ \r\x7f\x01]P";
  unsigned seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 300; ++round) {
    InputDecoder decoder;
    std::vector<Event> events;
    auto now = Clock::time_point{};
    int chunks = 1 + static_cast<int>(next() % 5);
    for (int c = 0; c < chunks; ++c) {
      std::string chunk;
      int length = static_cast<int>(next() % 24);
      for (int i = 0; i < length; ++i) chunk += alphabet[next() % alphabet.size()];
      decoder.Feed(chunk, now, events);
    }
    decoder.Expire(now + std::chrono::seconds(2), events);
    if (decoder.InPaste()) decoder.Feed("\x1b[201~", now, events);
    EXPECT_FALSE(decoder.Deadline().has_value()) << "seed round " << round;
    events.clear();
    decoder.Feed("ok", now + std::chrono::seconds(3), events);
    ASSERT_EQ(events.size(), 2u) << "round " << round;
    EXPECT_EQ(std::get<KeyEvent>(events[1]).Name(), "Rune[k]");
  }
}

}  // namespace
}  // namespace tovra::platform::term
