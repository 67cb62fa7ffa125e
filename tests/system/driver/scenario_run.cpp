// Running a parsed scenario on the driver.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <system_error>

#include "driver/scenario.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"

namespace sim {
namespace {

// Two upper-case digits per byte with no separator, so {0x0A, 0xFF} reads "0AFF". An empty vector
// gives "(nothing)", which is how an empty file shows up in an ExpectFile failure.
std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    s += buf;
  }
  return s.empty() ? "(nothing)" : s;
}

std::string quoted(const std::string& text) { return '"' + text + '"'; }

std::string where(const TextHit& h) {
  return "at (" + std::to_string(h.x) + ", " + std::to_string(h.y) + "), font " + std::to_string(h.font) +
         ", colour " + std::to_string(h.colour) + (h.boxed ? ", boxed" : "");
}

// The frame as an expectation reads it: with a region, everything outside it is blanked.
rt::Frame regionOf(const Command& c, rt::Frame frame) {
  if (!c.inRegion) return frame;
  // The region's right and bottom edges are exclusive: regionX 10 with regionW 5 keeps columns 10
  // to 14. Index 0 is never the ink of a text for findText, so a text with ink beyond the edge
  // does not match. The loops run over screen pixels, not region pixels, so a region reaching past
  // the screen never leads to an index outside the frame.
  for (int y = 0; y < rt::kScreenHeight; ++y)
    for (int x = 0; x < rt::kScreenWidth; ++x)
      if (x < c.regionX || x >= c.regionX + c.regionW || y < c.regionY || y >= c.regionY + c.regionH)
        frame[static_cast<size_t>(y) * rt::kScreenWidth + x] = 0;
  return frame;
}

// Lets virtual time run in steps of 100 ms until the text is on the screen (in the region, when
// one is given) or the time-out has passed; the screen is looked at once at the start and after
// every step that changed it.
std::string waitText(const Command& c, SimDriver& driver) {
  constexpr uint64_t kStepMs = 100;
  uint64_t waited = 0;
  rt::Frame last = driver.frame();
  if (textOnScreen(regionOf(c, last), c.text)) return {};
  // With a time-out of 0 the look above is the only one.
  while (waited < c.ms) {
    // The last step is cut to what is left, so 250 ms runs as 100, 100 and 50 and the wait never
    // passes c.ms.
    const uint64_t step = std::min(kStepMs, c.ms - waited);
    driver.wait(step);
    waited += step;
    rt::Frame now = driver.frame();
    // The text was already looked for in an identical frame, so the costly search is skipped.
    if (now == last) continue;
    last = now;
    if (textOnScreen(regionOf(c, last), c.text)) return {};
  }
  return quoted(c.text) + " did not appear within " + std::to_string(c.ms) + " ms";
}

// Nautical miles between two points (degrees) on the sphere of one minute of arc per mile: the
// check of a position within a small distance.
double nmApart(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kRad = 3.14159265358979323846 / 180.0;
  // Haversine formula: s1 and s2 are the sines of half the differences in latitude and longitude,
  // which keeps precision for points close together.
  const double s1 = std::sin((lat2 - lat1) * kRad / 2), s2 = std::sin((lon2 - lon1) * kRad / 2);
  const double h = s1 * s1 + std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * s2 * s2;
  // Rounding can push the root just above 1 for opposite points, where asin would give NaN, hence
  // the min. The angle goes from radians to degrees and then to minutes: points one degree of
  // latitude apart give 60.
  return 2 * std::asin(std::min(1.0, std::sqrt(h))) / kRad * 60.0;
}

std::string expectPos(const Command& c, SimDriver& driver) {
  const auto p = driver.position();
  if (!p) return "no valid position is published";
  const double nm = nmApart(c.lat, c.lon, p->lat, p->lon);
  // The limit is inclusive: a distance of exactly c.nm passes.
  if (nm <= c.nm) return {};
  char text[160];
  std::snprintf(text, sizeof text, "the position is %.6f %.6f, %.3f nm from %.6f %.6f (at most %.3f)", p->lat,
                p->lon, nm, c.lat, c.lon, c.nm);
  return text;
}

// An empty string when the command did what it should, else why not.
std::string runCommand(const Command& c, const Scenario& scenario, SimDriver& driver,
                       const RunOptions& options) {
  // Driver calls that fail by throwing, such as key() with an unknown name, are not caught here;
  // runScenario turns the exception into the reason.
  switch (c.kind) {
    case CommandKind::Key:
      driver.key(c.key, c.times);
      return {};
    case CommandKind::KeyCode:
      driver.keyCode(c.bytes);
      return {};
    case CommandKind::Hold:
      driver.hold(c.key, c.ms);
      return {};
    case CommandKind::Wait:
      driver.wait(c.ms);
      return {};
    case CommandKind::ExpectText:
      if (!textOnScreen(regionOf(c, driver.frame()), c.text)) return quoted(c.text) + " is not on the screen";
      return {};
    case CommandKind::ExpectNoText:
      if (auto hit = findText(regionOf(c, driver.frame()), c.text))
        return quoted(c.text) + " is on the screen " + where(*hit);
      return {};
    case CommandKind::WaitText:
      return waitText(c, driver);
    case CommandKind::SetSim: {
      map::SimSettings set;
      // Only the settings named in the command are assigned, the others stay as SimSettings
      // constructs them. When a key comes twice the later value wins, and any non-zero "auto"
      // becomes 1.
      for (const auto& [key, value] : c.settings) {
        if (key == "lat") set.lat = value;
        else if (key == "lon") set.lon = value;
        else if (key == "trk") set.track = value;
        else if (key == "gs") set.speed = value;
        else if (key == "alt") set.altitude = value;
        else if (key == "auto") set.autoTrack = value != 0 ? 1 : 0;
      }
      if (!driver.setSim(set)) return "the simulator controls of the map page are not running yet";
      return {};
    }
    case CommandKind::ExpectPos:
      return expectPos(c, driver);
    case CommandKind::Screenshot: {
      std::filesystem::path file = c.text;
      // A relative name is placed under outputDir or, when none is given, next to the scenario
      // file, so the result does not depend on the working directory as long as that base is
      // absolute.
      if (file.is_relative()) {
        std::filesystem::path base =
            options.outputDir.empty() ? scenario.file.parent_path() : options.outputDir;
        file = base / file;
      }
      if (file.has_parent_path()) {
        // The error code is not looked at: if the folder cannot be made, writing the picture fails
        // and screenshot() throws, which reports the problem.
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
      }
      driver.screenshot(file);
      return {};
    }
    case CommandKind::ExpectFile: {
      std::filesystem::path file = driver.unitPath(c.text);
      std::error_code ec;
      if (!std::filesystem::exists(file, ec)) return "no such file: " + file.string();
      // Without expected bytes it is enough that the path exists, so a directory passes too.
      if (c.bytes.empty()) return {};
      if (!std::filesystem::is_regular_file(file, ec)) return "not a file: " + file.string();
      std::ifstream in(file, std::ios::binary);
      // Only the start of the file is compared, over as many bytes as are expected. A longer file
      // passes when it begins with them; for a shorter one gcount() cuts got to what was read, so
      // the sizes differ and the check fails.
      std::vector<uint8_t> got(c.bytes.size());
      in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(got.size()));
      got.resize(static_cast<size_t>(in.gcount()));
      if (got != c.bytes)
        return "the file starts with " + hex(got) + ", expected " + hex(c.bytes);
      return {};
    }
    case CommandKind::Restart:
      driver.restart();
      return {};
  }
  return "unknown command";
}

}  // namespace

// Runs the commands in order and stops at the first that fails, since later ones build on the
// state it should have left. Nothing is returned when all succeed.
std::optional<RunFailure> runScenario(const Scenario& scenario, SimDriver& driver,
                                      const RunOptions& options) {
  for (const Command& c : scenario.commands) {
    std::string reason;
    try {
      // Only std::exception is caught below. StopRequested is not derived from it and so leaves
      // this function, ending the run instead of counting as a failed command.
      reason = runCommand(c, scenario, driver, options);
    } catch (const std::exception& e) {
      reason = e.what();
    }
    if (!reason.empty()) {
      // What the screen shows helps to see why.
      try {
        // The screen text is built before it is appended, so if reading the screen throws, the
        // reason found first is still reported unchanged.
        reason += "\n  on the screen: " + describeScreenTexts(driver.frame());
      } catch (const std::exception&) {
      }
      return RunFailure{scenario.file.string(), c.line, c.source, reason};
    }
  }
  return std::nullopt;
}

}  // namespace sim
