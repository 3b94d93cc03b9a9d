/*
 * Drives the key script from its text form to the keys a program receives, and back again from a
 * recording. Script text is parsed into numbered steps. A scripted console then hands those steps
 * out as the program presents screens and polls for keys, and stops with the script's name and
 * line when program and script disagree. The consoles under test own a fake keyboard whose clock
 * moves only when it is polled or a test sets it, so waits of many seconds take no real time. The
 * recording tests go the other way: keys and screens become script text, which has to parse again.
 */
#include "platform/console/key_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/console/key_script_console.h"
#include "platform/console/recording_console.h"
#include "platform/pc/screen/screen_presenter.h"
#include "platform/pc/screen/text_screen.h"
#include "tests/support/test_pc.h"

namespace {

using namespace platform::console;
using platform::Key;

Event key(uint8_t ch, uint8_t scan) { return Event{EventKind::key, Key{ch, scan}}; }
const Event ctrl_break{EventKind::ctrl_break, {}};
const Event next_diskette{EventKind::next_diskette, {}};

KeysStep keys_of(std::vector<Event> events) { return KeysStep{std::move(events)}; }
// A wait keeps its text twice: as written in the script, which messages quote, and in the PC's
// code page, the form the screen's cells hold. For plain ASCII the two are equal.
WaitStep wait_for(const std::string& text, const std::string& cp437, int seconds = default_wait_s) {
  return WaitStep{text, cp437, seconds};
}

TEST(KeyScript, GoodLinesBecomeSteps) {
  struct Case {
    const char* line;
    ScriptStep step;
  };
  // The line with "Größe ░" shows the change of code page: ö becomes 94h, ß E1h and ░ B0h. The
  // literal is split after \xE1 because the e that follows is a hex digit and would be read as
  // part of the escape. A doubled quote inside a text stands for one quote, and a # begins a
  // comment only outside quotes.
  const Case cases[] = {
      {"wait \"Welcome to Kelvo\"", wait_for("Welcome to Kelvo", "Welcome to Kelvo")},
      {"  wait 60 \"Transfer it?\"   # a comment", wait_for("Transfer it?", "Transfer it?", 60)},
      {"wait \"a # is no comment in a text\"", wait_for("a # is no comment in a text", "a # is no comment in a text")},
      {"wait \"the \"\"System Disk\"\"\"", wait_for("the \"System Disk\"", "the \"System Disk\"")},
      {"wait \"Größe ░\"", wait_for("Größe ░", "Gr\x94\xE1" "e \xB0")},
      {"Enter", keys_of({key(0x0D, 0x1C)})},
      {"enter\r", keys_of({key(0x0D, 0x1C)})},
      {"Esc", keys_of({key(0x1B, 0x01)})},
      {"Tab", keys_of({key(0x09, 0x0F)})},
      {"Shift-Tab", keys_of({key(0, 0x0F)})},
      {"Space", keys_of({key(' ', 0x39)})},
      {"Backspace", keys_of({key(0x08, 0x0E)})},
      {"Down", keys_of({key(0, 0x50)})},
      {"Ctrl-Home", keys_of({key(0, 0x77)})},
      {"Alt-PgDn", keys_of({key(0, 0xA1)})},
      {"F10", keys_of({key(0, 0x44)})},
      {"Shift-F1", keys_of({key(0, 0x54)})},
      {"F12", keys_of({key(0, 0x86)})},
      {"Ctrl-F4", keys_of({next_diskette})},
      {"Alt-D", keys_of({next_diskette})},
      {"Ctrl-F5", keys_of({Event{EventKind::screenshot, {}}})},
      {"screenshot welcome", ScreenshotStep{"welcome"}},
      {"screenshot \"retry-box.2\"  # a name in quotes too", ScreenshotStep{"retry-box.2"}},
      {"Ctrl-C", keys_of({ctrl_break})},
      {"Ctrl-Break", keys_of({ctrl_break})},
      {"Alt-X", keys_of({key(0, 0x2D)})},
      {"Alt-1", keys_of({key(0, 0x78)})},
      {"Ctrl-a", keys_of({key(0x01, 0)})},
      {"y", keys_of({key('y', 0)})},
      {"é", keys_of({key(0x82, 0)})},
      {"-", keys_of({key('-', 0)})},
      {"type \"C:\\KELV\"", keys_of({key('C', 0), key(':', 0), key('\\', 0), key('K', 0), key('E', 0), key('L', 0),
                                     key('V', 0)})},
      {"type \"a \"\"b\"", keys_of({key('a', 0), key(' ', 0x39), key('"', 0), key('b', 0)})},
  };
  // Each case is a whole script of one line, so its single step has to carry line number 1. The
  // ASSERT guards the lines[0] below it.
  for (const auto& c : cases) {
    const KeyScript script = parse_key_script(c.line, "k.keys");
    ASSERT_EQ(script.lines.size(), 1u) << c.line;
    EXPECT_EQ(script.lines[0].line, 1) << c.line;
    EXPECT_TRUE(script.lines[0].step == c.step) << c.line;
  }
}

TEST(KeyScript, BrokenLinesNameTheirLineBeforeAnythingRuns) {
  struct Case {
    const char* line;
    const char* what;
  };
  // The numbers refused sit just outside the range: 0 and 86401 around 1 to 86400. A leading dot
  // is refused in a screenshot name, though a dot further in is accepted, as "retry-box.2" is
  // above.
  const Case cases[] = {
      {"Entr", "unknown key \"Entr\""},
      {"F13", "unknown key \"F13\""},
      {"F0", "unknown key \"F0\""},
      {"Ctrl-1", "unknown key \"Ctrl-1\""},
      {"Shift-a", "unknown key \"Shift-a\""},
      {"Ctrl-", "unknown key \"Ctrl-\""},
      {"Enter Enter", "one key to a line"},
      {"wait \"Welcome", "a text without its closing quote"},
      {"wait \"a\"b", "a blank must follow the closing quote"},
      {"wait Welcome", "wait takes a text in quotes"},
      {"wait 60", "wait takes a text in quotes"},
      {"wait \"a\" \"b\"", "wait takes a text in quotes"},
      {"wait 0 \"x\"", "wait 0: the seconds must be a whole number from 1 to 86400"},
      {"wait -5 \"x\"", "wait -5: the seconds"},
      {"wait 86401 \"x\"", "wait 86401: the seconds"},
      {"wait 1.5 \"x\"", "wait 1.5: the seconds"},
      {"wait \"\"", "wait for an empty text"},
      {"wait \"5 €\"", "holds a character the PC's code page lacks"},
      {"type C:\\KELV", "type takes one text in quotes"},
      {"type \"\"", "type of an empty text"},
      {"\"Enter\"", "a text in quotes needs type or wait before it"},
      {"screenshot", "screenshot takes one name"},
      {"screenshot a b", "screenshot takes one name"},
      {"screenshot ../welcome", "the name is letters, digits"},
      {"screenshot .welcome", "the name is letters, digits"},
      {"screenshot \"my shot\"", "the name is letters, digits"},
  };
  for (const auto& c : cases) {
    // The broken line comes fourth, after a comment, a blank line and an Enter with CR LF. The
    // expected "k.keys:4: " therefore proves that lines without a step are counted too, and that
    // the good Enter after it does not hide the error.
    const std::string text = std::string("# first\n\nEnter\r\n") + c.line + "\nEnter\n";
    try {
      parse_key_script(text, "k.keys");
      ADD_FAILURE() << "accepted: " << c.line;
    } catch (const KeyScriptError& e) {
      const std::string message = e.what();
      // rfind with position 0 can match only at the start, so this checks the prefix and not
      // merely that it occurs somewhere.
      EXPECT_EQ(message.rfind("k.keys:4: ", 0), 0u) << c.line << " -> " << message;
      EXPECT_NE(message.find(c.what), std::string::npos) << c.line << " -> " << message;
    }
  }
}

// A script file is read as an editor may have saved it (a byte-order mark, CR LF); what
// is no script (a folder, a device without end) is refused by name instead of read for ever.
TEST(KeyScript, FilesAreReadAsEditorsSaveThemAndOnlyScriptsAreRead) {
  test_support::TempDir dir;
  const auto saved = dir.file("bom.keys", "\xEF\xBB\xBFwait \"Welcome\"\r\nEnter\r\n");
  const KeyScript script = load_key_script(saved);
  ASSERT_EQ(script.lines.size(), 2u);
  // Had the byte-order mark stayed in the text, the first line would not begin with "wait" and the
  // load would have thrown.
  EXPECT_EQ(std::get<WaitStep>(script.lines[0].step).text, "Welcome");
  struct Case {
    std::filesystem::path file;
    const char* what;
  };
  // /dev/zero never reports an end, so the loader has to give up by size while it reads. Without
  // that limit this case would not return.
  const Case refused[] = {
      {dir.path(), "is a folder"},
      {"/dev/zero", "larger than a key script may be"},
      {dir.path() / "none.keys", "cannot read the key script"},
  };
  for (const auto& c : refused) {
    try {
      load_key_script(c.file);
      ADD_FAILURE() << "read: " << c.file;
    } catch (const KeyScriptError& e) {
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << c.file << " -> " << e.what();
    }
  }
}

// What a recording writes for a key reads back as the same key.
TEST(KeyScript, NamesOfKeysReadBackAsTheKeys) {
  const Event keys[] = {key(0x0D, 0x1C), key(0x1B, 0x01), key(0, 0x0F), key(0x08, 0x0E), key(0, 0x48), key(0, 0x91),
                        key(0, 0x3B),    key(0, 0x8C),    key(0, 0x2D), key(0x01, 0),   key('#', 0),  key(0x82, 0),
                        ctrl_break,      next_diskette};
  // The comparison is on events and not on names, since several names may mean one event: Ctrl-F4
  // and Alt-D both parse to next_diskette, and the name written for it is Ctrl-F4.
  for (const Event& e : keys) {
    const auto name = name_of_key(e);
    ASSERT_TRUE(name) << int(e.key.ch) << "/" << int(e.key.scan);
    EXPECT_EQ(key_of_name(*name), e) << *name;
  }
  EXPECT_EQ(name_of_key(key(0x0D, 0x1C)), "Enter");
  EXPECT_EQ(name_of_key(key(0, 0x44)), "F10");
  EXPECT_EQ(name_of_key(next_diskette), "Ctrl-F4");
  // A key without a name yields an empty result, not an error; the recorder turns that into a
  // comment line.
  EXPECT_FALSE(name_of_key(key(0, 0xF0)));
}

// Beneath the script: a keyboard nobody types on, with a clock that moves as it is waited on.
class QuietKeyboard : public Console {
 public:
  void present(const platform::Video&) override { ++presents; }
  int64_t now_ms() override { return clock_ms; }
  std::vector<Event> poll(int timeout_ms) override {
    // A negative timeout means waiting without end, which would hang the test, as no key ever
    // comes from here. The throw also serves as a signal: a test that expects the keyboard to take
    // over looks for this logic_error.
    if (timeout_ms < 0) throw std::logic_error("waited for ever beneath the script");
    // Time passes by exactly the timeout asked for, so a loop that polls in slices reaches its
    // deadline at once. A poll of 0 leaves the clock where it is.
    clock_ms += timeout_ms;
    return {};
  }
  void beep() override {}
  void shutdown(const platform::Video&) override {}
  int64_t clock_ms = 1000;
  int presents = 0;
};

// One script, the console that plays it and a screen to present. The console owns the fake
// keyboard, so `quiet` is valid only as long as `console` is.
struct ScriptRun {
  ScriptRun(const std::string& text, bool keyboard_takes_over) {
    auto below = std::make_unique<QuietKeyboard>();
    // Taken before the move below, which leaves `below` empty.
    quiet = below.get();
    console = std::make_unique<KeyScriptConsole>(parse_key_script(text, "k.keys"), std::move(below),
                                                 keyboard_takes_over);
  }
  // Changes cells without presenting them, and only as many as the text is long. What stood
  // further right in the row stays, so a test clears a text by putting blanks over it.
  void put(int row, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
      screen.set_cell(row, static_cast<int>(i), platform::Cell{static_cast<uint8_t>(text[i]), 0x07});
  }
  void show(int row, const std::string& text) {
    put(row, text);
    console->present(screen);
  }
  // Only ScriptStopped becomes a message; another exception leaves this function and fails the
  // test. "(no stop)" makes a missing stop show up in the comparison.
  std::string stop_of(const std::function<void()>& act) {
    try {
      act();
    } catch (const ScriptStopped& e) {
      return e.what();
    }
    return "(no stop)";
  }
  std::unique_ptr<KeyScriptConsole> console;
  QuietKeyboard* quiet = nullptr;
  platform::pc::TextScreen screen{platform::mode_colour_text};
};

TEST(KeyScriptConsole, KeysComeOnlyWhenTheProgramWaitsForOne) {
  ScriptRun run("Enter\ntype \"ab\"\nCtrl-F4\n# the end\n", false);
  EXPECT_TRUE(run.console->poll(0).empty());  // a look at the keyboard takes nothing
  EXPECT_EQ(run.console->poll(-1), std::vector<Event>{key(0x0D, 0x1C)});
  EXPECT_TRUE(run.console->poll(0).empty());
  EXPECT_EQ(run.console->poll(-1), std::vector<Event>{key('a', 0)});
  EXPECT_EQ(run.console->poll(-1), std::vector<Event>{key('b', 0)});
  EXPECT_EQ(run.console->poll(-1), std::vector<Event>{next_diskette});
  EXPECT_EQ(run.stop_of([&] { run.console->poll(-1); }),
            "k.keys:4: the script has ended, and the program waits for a key");
  // A stop is final: the program's next look stops again.
  EXPECT_EQ(run.stop_of([&] { run.console->poll(0); }), "k.keys:4: the script has ended, and the program waits for a key");
}

// With no line to point at, the message leaves out the number after the file's name.
TEST(KeyScriptConsole, AnEmptyScriptNamesItsFileAlone) {
  ScriptRun run("", false);
  EXPECT_EQ(run.stop_of([&] { run.console->poll(-1); }), "k.keys: the script has ended, and the program waits for a key");
}

// A screenshot right after a wait is of the screen that ended the wait, taken as it
// is presented; any other at the program's next look at the keyboard. One the PC
// cannot write stops the run at its line, at a look, never inside a present.
TEST(KeyScriptConsole, ScreenshotsAreOfTheScreenThatEndedTheWaitOrOfTheNextLook) {
  ScriptRun run("wait \"Hello\"\nscreenshot hello\nEnter\nscreenshot later\nEnter\nscreenshot full\n", false);
  std::vector<std::string> taken;
  // The character in the top left cell tells which screen was taken: H for "Hello", W for "World",
  // L for "Later". The exception for "full" is a plain runtime_error; the console has to add the
  // file and line in front of it.
  run.console->on_request = [&](const ScriptLine& line, const platform::Video& screen) {
    const auto& shot = std::get<ScreenshotStep>(line.step);
    if (shot.name == "full") throw std::runtime_error("cannot write the screenshot x/full.svg: No space left on device");
    taken.push_back(shot.name + ":" + static_cast<char>(screen.cell(0, 0).ch));
  };
  EXPECT_TRUE(run.console->poll(0).empty());
  EXPECT_TRUE(taken.empty());  // the wait holds it
  run.show(0, "Hello");
  EXPECT_EQ(taken, std::vector<std::string>{"hello:H"});  // in the present itself
  run.show(0, "World");
  EXPECT_EQ(run.console->poll(-1), std::vector<Event>{key(0x0D, 0x1C)});
  run.show(0, "Later");
  EXPECT_EQ(taken.size(), 1u);  // no wait before it: not in a present
  EXPECT_EQ(run.console->poll(-1), std::vector<Event>{key(0x0D, 0x1C)});
  EXPECT_EQ(taken.back(), "later:L");
  EXPECT_EQ(run.stop_of([&] { run.console->poll(0); }),
            "k.keys:6: cannot write the screenshot x/full.svg: No space left on device");

  ScriptRun failing("wait \"Hello\"\nscreenshot full\nEnter\n", false);
  // The copied callback still refers to `taken` of the first run, which outlives this one.
  failing.console->on_request = run.console->on_request;
  EXPECT_NO_THROW(failing.show(0, "Hello"));
  EXPECT_EQ(failing.stop_of([&] { failing.console->poll(-1); }),
            "k.keys:2: cannot write the screenshot x/full.svg: No space left on device");
}

TEST(KeyScriptConsole, AWaitHoldsTheKeysUntilTheScreenShowsItsText) {
  // No keyboard takes over in this run, and a program that waits for a key will not change its
  // screen by itself. The unmet wait therefore stops at once instead of using up its seconds,
  // while the look before it merely returns nothing.
  ScriptRun run("wait \"Transfer it?\"\nEnter\n", false);
  run.show(3, "Kelvo has an entertainment system");
  EXPECT_TRUE(run.console->poll(0).empty());
  EXPECT_EQ(run.stop_of([&] { run.console->poll(-1); }),
            "k.keys:1: the screen does not show \"Transfer it?\", and the program waits for a key");

  ScriptRun shown("wait \"Transfer it?\"\nEnter\n", false);
  shown.show(3, "Kelvo has an entertainment system");
  // The text may stand anywhere in a row, here with blanks on both sides.
  shown.show(12, "  Transfer it?  ");
  EXPECT_EQ(shown.console->poll(-1), std::vector<Event>{key(0x0D, 0x1C)});
  EXPECT_TRUE(shown.console->finished());
}

// A text shown only between two looks at the keyboard still ends the wait.
TEST(KeyScriptConsole, ATextShownForAMomentEndsItsWait) {
  // No poll comes between the three presents, so the waits can be met only if each present is
  // checked. The first screen ends the wait for "Copying", and the third ends the one for "Done".
  ScriptRun run("wait \"Copying\"\nwait \"Done\"\nEnter\n", false);
  run.show(0, "Copying TZ.EXE");
  run.show(0, "              ");
  run.show(1, "Done");
  EXPECT_EQ(run.console->poll(-1), std::vector<Event>{key(0x0D, 0x1C)});
}

// The PC presents a frame at most every frame interval while a program works; a text
// that comes and goes between two frames (an archive's lines, when it is quick) still
// ends the wait, and takes no frame of its own.
TEST(KeyScriptConsole, ATextBetweenTwoFramesEndsItsWait) {
  ScriptRun run("wait \"Melted\"\nEnter\n", false);
  platform::pc::ScreenPresenter presenter(*run.console, run.screen);
  run.put(0, "Copying");
  presenter.tick();  // the first frame
  // Counted after the first frame, so that an equal count later proves the melted line never
  // reached the console below. The wait must then have seen the text by way of the presenter's
  // ticks.
  const int frames = run.quiet->presents;
  run.put(1, "  C:\\KELV\\GANTREX.EXE - Melted");
  presenter.tick();
  run.put(1, "                               ");
  presenter.tick();
  EXPECT_EQ(run.quiet->presents, frames) << "a frame showed the text";
  EXPECT_EQ(run.console->poll(-1), std::vector<Event>{key(0x0D, 0x1C)});
}

TEST(KeyScriptConsole, AWaitThatNeverComesTrueStopsAtItsTime) {
  // With a keyboard that may take over, the unmet wait runs its full time. It has to poll below
  // with finite timeouts, as the fake keyboard throws on an endless one.
  ScriptRun run("Enter\nwait 5 \"Never\"\nEnter\n", true);  // a terminal beneath: a person might type
  EXPECT_EQ(run.console->poll(-1), std::vector<Event>{key(0x0D, 0x1C)});
  const int64_t started = run.quiet->clock_ms;
  EXPECT_EQ(run.stop_of([&] { run.console->poll(-1); }), "k.keys:2: the screen did not show \"Never\" within 5 s");
  EXPECT_GE(run.quiet->clock_ms - started, 5000);
  // The clock moves in whole poll timeouts, so the stop may come a little late: at most 100 ms
  // after the 5000.
  EXPECT_LE(run.quiet->clock_ms - started, 5100);
}

// Unlike poll(0), poll_for_child(0) does hand out a key, since a child program may only ever look
// and never wait. Once the script is empty, the quiet time decides: one millisecond short of the
// limit still returns nothing, and at the limit the run stops.
TEST(KeyScriptConsole, ChildProgramsGetOneKeyAtATimeAndAQuietOneEndsTheRun) {
  ScriptRun run("type \"12\"\n", false);
  EXPECT_EQ(run.console->poll_for_child(0), std::vector<Event>{key('1', 0)});
  EXPECT_EQ(run.console->poll_for_child(0), std::vector<Event>{key('2', 0)});
  EXPECT_TRUE(run.console->poll_for_child(0).empty());
  run.quiet->clock_ms += child_quiet_after_script_ms - 1;
  EXPECT_TRUE(run.console->poll_for_child(0).empty());
  run.quiet->clock_ms += 1;
  EXPECT_EQ(run.stop_of([&] { run.console->poll_for_child(0); }),
            "k.keys:1: the script has ended, and the program has shown nothing new for 30 s (it may wait for a key)");
}

// A program that ends with keys of the script left went otherwise than the script.
TEST(KeyScriptConsole, LinesLeftWhenTheProgramEndsStopTheRun) {
  ScriptRun run("Enter\nwait \"Congratulations\"\n", false);
  EXPECT_EQ(run.console->poll(-1), std::vector<Event>{key(0x0D, 0x1C)});
  run.show(9, "Congratulations!");
  EXPECT_NO_THROW(run.console->check_finished());  // a wait the last screen fulfils is over

  ScriptRun early("Enter\nwait \"Congratulations\"\nEnter\n", false);
  EXPECT_EQ(early.stop_of([&] { early.console->check_finished(); }), "k.keys:1: the program has ended before this line");
}

TEST(KeyScriptConsole, WithATerminalTheKeyboardTakesOverAtTheEnd) {
  ScriptRun run("Enter\n", true);
  EXPECT_EQ(run.console->poll(-1), std::vector<Event>{key(0x0D, 0x1C)});
  // The logic_error comes from the fake keyboard, which shows that the endless timeout was passed
  // down unchanged and that the script did not stop the run.
  EXPECT_THROW(run.console->poll(-1), std::logic_error);  // the wait goes to the keyboard beneath
}

// Beneath the recording: keys as a test hands them over.
class TypedKeys : public QuietKeyboard {
 public:
  // The exchange empties `next`, so a key is delivered once and later polls return nothing until a
  // test sets another.
  std::vector<Event> poll(int) override { return std::exchange(next, {}); }
  std::vector<Event> next;
};

TEST(RecordingConsole, WritesAWaitBeforeEachKeyAndJoinsWhatIsTypedIntoALine) {
  auto below = std::make_unique<TypedKeys>();
  TypedKeys& typed = *below;
  RecordingConsole rec(std::move(below));
  platform::pc::TextScreen screen(platform::mode_colour_text);
  // Rewrites the whole row, with blanks after the text, so nothing of an older and longer text is
  // left in it. The cursor column matters: the recorder has to tell an echoed key from a new
  // screen.
  auto show = [&](int row, const std::string& text, int cursor_col = 0) {
    for (int c = 0; c < platform::screen_cols; ++c) {
      const uint8_t ch = c < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[static_cast<std::size_t>(c)])
                                                            : static_cast<uint8_t>(' ');
      screen.set_cell(row, c, platform::Cell{ch, 0x07});
    }
    screen.set_cursor({row, cursor_col});
    rec.present(screen);
  };
  // The recorder must pass the key on as it came, besides noting it.
  auto type = [&](Event e) {
    typed.next = {e};
    EXPECT_EQ(rec.poll(-1), std::vector<Event>{e});
  };
  show(24, "\xB0\xB0 F1 HELP \xB0\xB0");
  show(5, "\xB0\xB3 Welcome to Kelvo.  This system needs \xB3\xB0\xB0");
  type(key(0x0D, 0x1C));
  // The echo moves the cursor from 11 to 12 and then 13 as C and : appear, so both keys join into
  // one type "C:". Enter is a named key and ends the joining, and a new wait with the row as it
  // now stands goes before it.
  show(10, "Directory: ", 11);
  type(key('C', 0));
  show(10, "Directory: C", 12);
  type(key(':', 0));
  show(10, "Directory: C:", 13);
  type(key(0x0D, 0x1C));
  // The quotes have to be doubled in the script. The wait ends before the run of four blanks,
  // whereas the two blanks after "Kelvo." above are kept.
  show(7, "insert the \"Kelvo System Disk\"    into A:");
  type(next_diskette);
  // Nothing was presented since the diskette key, so no second wait is written between Ctrl-F4 and
  // Enter.
  type(key(0x0D, 0x1C));
  show(3, "Started with status 4", 0);
  type(key('4', 0));
  show(3, "Started with status 3", 0);  // the same row again, but no echo: a new screen
  type(key('3', 0));
  show(9, "\xC4\xC4\xC4\xC4");  // frames alone say nothing: the last words stand
  // This key has no name in the script language. Its code is written with the scan code in the
  // high byte and the character in the low one: F0h and 00h give F000h. As a comment line it
  // leaves the script readable.
  type(key(0, 0xF0));
  EXPECT_EQ(rec.script(),
            "# recorded by the Kelvo PC; replay with --keys\n"
            "wait \"Welcome to Kelvo.  This system needs\"\n"
            "Enter\n"
            "wait \"Directory:\"\n"
            "type \"C:\"\n"
            "wait \"Directory: C:\"\n"
            "Enter\n"
            "wait \"insert the \"\"Kelvo System Disk\"\"\"\n"
            "Ctrl-F4\n"
            "Enter\n"
            "wait \"Started with status 4\"\n"
            "type \"4\"\n"
            "wait \"Started with status 3\"\n"
            "type \"3\"\n"
            "# a key the script language has no name for was typed here (BIOS code F000h)\n");
  const KeyScript back = parse_key_script(rec.script(), "rec.keys");
  // Of the fifteen lines recorded, the first and the last are comments, which leaves 13 steps.
  // Index 3 is the joined text, after wait, Enter and wait.
  ASSERT_EQ(back.lines.size(), 13u);
  EXPECT_TRUE(back.lines[3].step == ScriptStep(keys_of({key('C', 0), key(':', 0)})));
}

}  // namespace
