/*
 * Brings a simulated unit back to its map page by trying short key sequences, and puts the page on
 * the screen into words. WayHome plays the sequences of moves() in rounds, and after each one
 * AtHome judges by the frame's texts and the message process's state whether to stop. NamePage
 * needs only a frame, which it matches against a table of known texts.
 */
#include "way_home.h"

#include <string_view>
#include <vector>

#include "driver/text_finder.h"
#include "runtime/port/scheduler.h"
#include "ui/p_msg.h"

namespace sim {

bool MapShown(const rt::Frame& f) {
  for (int view = 1; view <= 4; ++view)
    if (textOnScreen(f, "Map " + std::to_string(view))) return true;
  return false;
}

bool AtHome(SimDriver& d) {
  if (!MapShown(d.frame())) return false;
  bool popUp = false;
  // The frame alone does not settle it, so the message process's state is read too, inside
  // runExclusive.
  d.firmware().scheduler().runExclusive([&] { popUp = ui::MsgProcState().state == ui::MSG_ST_POPUP; });
  return !popUp;
}

namespace {

// Texts that tell a page, the more particular first (the confirm shows over the position page).
struct KnownPage {
  std::string_view text;
  std::string_view name;
};
constexpr KnownPage kKnownPages[] = {
    {"Continue with Reset?", "the Master GPS Reset confirm of the start-up's position page"},
    {"Total Fuel on Board:", "the start-up's fuel page"},
    {"Master GPS Reset:", "the start-up's position page"},
    {"Property of:", "the start-up's owner page"},
    {"Flash All Lamps:", "the start-up's self test"},
    {"DB Effective Dates", "the start-up's database dates page"},
    {"DB Regions", "the start-up's database regions page"},
    {"Entering Simulator Mode", "the simulator mode prompt"},
    {"Ground Maintenance Mode", "the ground maintenance notice"},
    {"CLR for No", "a yes/no box"},
    {"ENTER to Continue", "a notice that ENTER continues"},
    {"CLR to Exit", "a notice that CLR closes"},
    {"CLR to continue", "a notice that CLR closes"},
};

struct Move {
  std::vector<const char*> keys;
};
const std::vector<Move>& moves() {
  static const std::vector<Move> m = {
      {{"CLR", "CLR", "MAP"}},
      {{"SOFT4", "MAP"}},
      {{"ENT", "MAP"}},
      {{"ENT", "ENT", "MAP"}},
  };
  return m;
}

}  // namespace

std::string NamePage(const rt::Frame& f) {
  for (const KnownPage& p : kKnownPages)
    if (textOnScreen(f, p.text)) return std::string(p.name) + " (\"" + std::string(p.text) + "\")";
  const std::vector<std::string> texts = textsOnScreen(f);
  if (texts.empty()) return "a page without text";
  std::string s = "the page showing";
  // At most three texts are quoted: A, B, C and D on the screen give: the page showing "A", "B",
  // "C".
  for (size_t i = 0; i < texts.size() && i < 3; ++i) s += (i ? ", \"" : " \"") + texts[i] + '"';
  return s;
}

const char* WayHomeKeys() {
  // Written out by hand, so a change to moves() or to the restart in WayHome has to be made here
  // too.
  return "CLR CLR MAP; SOFT4 (SKIP) MAP; ENT MAP; ENT ENT MAP; the power switch after the ground maintenance notice";
}

bool WayHome(SimDriver& d) {
  // The waits of one round are ten keys at 800 ms and four moves at 2000 ms, 16 s together, so
  // eight rounds wait 128 s.
  for (int round = 0; round < 8; ++round) {
    // The ground maintenance sequence of the start-up has the unit power itself down: on this
    // host nothing happens and its notice stays, whatever key comes. The power switch is the way.
    if (textOnScreen(d.frame(), "Ground Maintenance Mode")) d.restart();
    for (const Move& move : moves()) {
      for (const char* k : move.keys) {
        d.key(k);
        d.wait(800);
      }
      d.wait(2000);
      if (AtHome(d)) return true;
    }
  }
  return false;
}

}  // namespace sim
