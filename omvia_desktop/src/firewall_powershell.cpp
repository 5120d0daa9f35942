/*
 * Builds the PowerShell text that inspects and changes Windows Firewall rules for one program, and
 * judges the answer; no process is started here. The path goes through quotedProgram into `$p` of
 * the check and fix scripts, and powershellArguments encodes a script for the command line. The
 * line checkScript prints goes through parseCounts to countsBlockPhones. fixScript's text is
 * encoded for the elevated shell and embedded by elevationLauncher, whose own text is encoded
 * again when it is run.
 */
#include "firewall_powershell.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

namespace omvia::firewall {

namespace {

std::string joinLines(const std::vector<std::string>& lines) {
  std::string script;
  for (const std::string& line : lines) script += line + "\n";
  return script;
}

std::string programLine(const std::string& exePath) { return "$p = '" + quotedProgram(exePath) + "'"; }

// The lead byte gives the sequence length and the top bits, and each following byte adds six more:
// C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
std::vector<char16_t> utf16(const std::string& utf8) {
  std::vector<char16_t> units;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += length;
    if (code >= 0x10000) {
      // Characters above 0xFFFF need a surrogate pair: 0x1F600 leaves 0xF600, which splits into
      // 0xD83D and 0xDE00.
      code -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
  }
  return units;
}

std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The last group may hold one or two bytes; its missing bytes count as zero bits and show as
    // '=' padding.
    const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (left > 1) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (left > 2) value |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(value >> 18) & 63];
    out += kAlphabet[(value >> 12) & 63];
    out += left > 1 ? kAlphabet[(value >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[value & 63] : '=';
  }
  return out;
}

}  // namespace

std::string quotedProgram(const std::string& exePath) {
  std::string quoted;
  for (char c : exePath) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted;
}

// Matches a whole folder name in any letter case. The path must already use backslashes, which
// programPath in the Windows check sees to.
bool isPackaged(const std::string& exePath) {
  std::string lower = exePath;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("\\windowsapps\\") != std::string::npos;
}

// The `@(...)` wrappers make Count work for no match or a single one, and SilentlyContinue turns a
// program without rules into zeros instead of errors. Allow rules count only within the group,
// block rules whatever their group. The last line prints something like "3 2 0".
std::string checkScript(const std::string& exePath) {
  return joinLines({
      programLine(exePath),
      "$on = @(Get-NetFirewallProfile | Where-Object { $_.Enabled -eq 'True' }).Count",
      "$rules = @(Get-NetFirewallApplicationFilter -Program $p -ErrorAction SilentlyContinue |",
      "  Get-NetFirewallRule -ErrorAction SilentlyContinue |",
      "  Where-Object { $_.Direction -eq 'Inbound' -and $_.Enabled -eq 'True' })",
      std::string("$allow = @($rules | Where-Object { $_.Action -eq 'Allow' -and $_.Group -eq '") + kRuleGroup +
          "' }).Count",
      "$block = @($rules | Where-Object { $_.Action -eq 'Block' }).Count",
      "\"$on $allow $block\"",
  });
}

// Removal has to come first: a Windows block rule wins over an allow rule, and leftover group
// rules would pile up with each run. Exactly two rules are added, matching the minimum of two in
// countsBlockPhones.
std::string fixScript(const std::string& exePath) {
  const std::string group = kRuleGroup;
  return joinLines({
      programLine(exePath),
      "Get-NetFirewallApplicationFilter -Program $p -ErrorAction SilentlyContinue |",
      "  Get-NetFirewallRule -ErrorAction SilentlyContinue |",
      "  Where-Object { $_.Direction -eq 'Inbound' -and ($_.Action -eq 'Block' -or $_.Group -eq '" + group + "') } |",
      "  Remove-NetFirewallRule",
      "New-NetFirewallRule -DisplayName 'Omvia (TCP-In)' -Group '" + group +
          "' -Direction Inbound -Action Allow -Protocol TCP -LocalPort " + std::to_string(kFirstPort) + "-" +
          std::to_string(kLastPort) + " -Program $p -Profile Any | Out-Null",
      "New-NetFirewallRule -DisplayName 'Omvia (UDP-In)' -Group '" + group +
          "' -Direction Inbound -Action Allow -Protocol UDP -Program $p -Profile Any | Out-Null",
  });
}

// With 'Stop', a declined administrator prompt ends the launcher with a failing exit code. The
// elevated script's own exit code is not passed on, so the caller has to check the rules again.
// Base64 contains no quotes, so the text fits between single quotes unchanged.
std::string elevationLauncher(const std::string& encodedScript) {
  return joinLines({
      "$ErrorActionPreference = 'Stop'",
      "Start-Process powershell -Verb RunAs -Wait -WindowStyle Hidden -ArgumentList "
      "'-NoProfile','-NonInteractive','-EncodedCommand','" +
          encodedScript + "'",
  });
}

// The low byte goes first: "A" becomes the bytes 41 00, then "QQA=".
std::string encodeCommand(const std::string& utf8Script) {
  std::string bytes;
  for (char16_t unit : utf16(utf8Script)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return base64(bytes);
}

std::vector<std::string> powershellArguments(const std::string& utf8Script) {
  return {"-NoProfile", "-NonInteractive", "-EncodedCommand", encodeCommand(utf8Script)};
}

std::optional<std::array<long long, 3>> parseCounts(const std::string& output) {
  std::istringstream parts(output);
  std::array<long long, 3> counts{};
  std::string part;
  std::size_t n = 0;
  while (parts >> part) {
    if (n == counts.size()) return std::nullopt;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), counts[n]);
    // The number must fill its whole token, so "2x" is refused; line endings are already skipped
    // as whitespace.
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    ++n;
  }
  if (n != counts.size()) return std::nullopt;
  return counts;
}

// For example 3 2 0 is open, while 3 1 0 (a rule missing) and 3 2 1 (a block rule present) are
// blocked.
bool countsBlockPhones(const std::array<long long, 3>& counts) {
  const auto [on, allow, block] = counts;
  if (on == 0) return false;  // every profile is off
  if (allow < 2) return true;
  return block > 0;
}

}  // namespace omvia::firewall
