// SPDX-License-Identifier: Apache-2.0
#include "support/reference_frames.h"

#include <ctype.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace {

// One line's fields, or the reason it does not parse.
struct Parsed {
  ReferenceFrame frame;
  std::string error;
};

// Only spaces are stripped, so a tab stays. Text made of spaces alone gives an empty string,
// because substr from npos would throw.
std::string trimmed(const std::string &s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Whitespace-separated two-digit hex bytes, with `<payload>` standing for
// `payload` where it is allowed (non-null).
bool parseBytes(const std::string &text, const Bytes *payload, Bytes *out) {
  // Empty text yields no token and succeeds with nothing appended, so both callers check for empty
  // output themselves. On failure, bytes read before the bad token stay in out.
  std::istringstream tokens(text);
  std::string t;
  while (tokens >> t) {
    if (payload != nullptr && t == "<payload>") {
      out->insert(out->end(), payload->begin(), payload->end());
    } else if (t.size() == 2 && isxdigit(static_cast<unsigned char>(t[0])) &&
               isxdigit(static_cast<unsigned char>(t[1]))) {
      out->push_back(static_cast<uint8_t>(strtoul(t.c_str(), nullptr, 16)));
    } else {
      return false;
    }
  }
  return true;
}

// "empty", "N bytes, byte i = i mod 256", or hex bytes.
bool parsePayload(const std::string &text, Bytes *out) {
  if (text == "empty") return true;
  const std::string rule = " bytes, byte i = i mod 256";
  const size_t at = text.find(rule);
  // A count must stand before the rule and nothing after it. For a count of 300 the bytes run from
  // 0 to 255, then from 0 to 43.
  if (at != std::string::npos && at > 0 && at + rule.size() == text.size()) {
    const std::string count = text.substr(0, at);
    // strtoul would also take a sign, so only digits pass.
    if (count.find_first_not_of("0123456789") != std::string::npos) return false;
    for (unsigned long i = 0, n = strtoul(count.c_str(), nullptr, 10); i < n; ++i)
      out->push_back(static_cast<uint8_t>(i % 256));
    return true;
  }
  // Here no bytes at all is an error: an empty payload has to be written as "empty" or with a
  // count of 0.
  return parseBytes(text, nullptr, out) && !out->empty();
}

Parsed parseLine(const std::string &line) {
  Parsed p;
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '|');) fields.push_back(trimmed(f));
  if (fields.size() != 3) return {{}, "not three fields separated by |"};
  const std::string &id = fields[0];
  // Exactly four hex digits keep the value within 16 bits, so the cast below loses nothing: "0102"
  // becomes 258.
  if (id.size() != 4 || id.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return {{}, "messageId is not 4 hex digits"};
  p.frame.messageId = static_cast<uint16_t>(strtoul(id.c_str(), nullptr, 16));
  // The payload is parsed before the frame, whose field may refer to it through the placeholder.
  if (!parsePayload(fields[1], &p.frame.payload)) return {{}, "payload does not parse"};
  if (!parseBytes(fields[2], &p.frame.payload, &p.frame.frame) || p.frame.frame.empty())
    return {{}, "frame does not parse"};
  return p;
}

}  // namespace

std::vector<ReferenceFrame> referenceFrames() {
  std::vector<ReferenceFrame> frames;
  std::ifstream file(ZELRTP_REFERENCE_FRAMES);
  if (!file) {
    ADD_FAILURE() << "cannot read " << ZELRTP_REFERENCE_FRAMES;
    return frames;
  }
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    // Skipped lines still advance the number, so messages point at the real line.
    if (trimmed(line).empty() || line[0] == '#') continue;
    Parsed p = parseLine(line);
    // Set after parsing, because a failed parse returns a blank frame.
    p.frame.where = "frames.txt:" + std::to_string(number) + ": " + line;
    if (!p.error.empty())
      ADD_FAILURE() << p.frame.where << ": " << p.error;
    else
      frames.push_back(p.frame);
  }
  if (frames.empty()) ADD_FAILURE() << ZELRTP_REFERENCE_FRAMES << " holds no frame";
  return frames;
}
