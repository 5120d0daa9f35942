// The Windows Firewall scripts and the reading of their output. Plain C++:
// runs natively and, in the Windows cross build, under Wine.
#include <gtest/gtest.h>

#include "firewall_powershell.h"

namespace omvia::firewall {
namespace {

// Splits at line feeds and drops them from the entries. Text after the last break would be missing
// from the result, so the check at the end reports it: "a\nb\n" ends with start 4 and size 4,
// while "a\nb" ends with start 2 and size 3 and fails.
std::vector<std::string> lines(const std::string& script) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = script.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(script.substr(start, end - start));
  }
  EXPECT_EQ(start, script.size()) << "the script ends with a line break";
  return out;
}

// The apostrophe is the point of this path: inside a single-quoted PowerShell string it has to be
// written twice, or the string would end there and the rest of the path would be read as code.
const std::string kQuotedPath = "C:\\Users\\O'Neil\\Omvia\\omvia_desktop.exe";

TEST(FirewallScripts, CheckScriptCountsProfilesAllowAndBlockRules) {
  // Each pipeline stands in @( ) so that .Count also works for no result or a single one. Allow
  // rules count only when they carry the application's own group, block rules whatever their
  // group. The last line prints the three numbers in the order that parseCounts reads and
  // countsBlockPhones expects.
  const std::vector<std::string> expected = {
      "$p = 'C:\\Users\\O''Neil\\Omvia\\omvia_desktop.exe'",
      "$on = @(Get-NetFirewallProfile | Where-Object { $_.Enabled -eq 'True' }).Count",
      "$rules = @(Get-NetFirewallApplicationFilter -Program $p -ErrorAction SilentlyContinue |",
      "  Get-NetFirewallRule -ErrorAction SilentlyContinue |",
      "  Where-Object { $_.Direction -eq 'Inbound' -and $_.Enabled -eq 'True' })",
      "$allow = @($rules | Where-Object { $_.Action -eq 'Allow' -and $_.Group -eq 'Omvia' }).Count",
      "$block = @($rules | Where-Object { $_.Action -eq 'Block' }).Count",
      "\"$on $allow $block\"",
  };
  EXPECT_EQ(lines(checkScript(kQuotedPath)), expected);
}

TEST(FirewallScripts, FixRemovesBlockingRulesAndAddsBothAllowRules) {
  // Removal comes before adding. It takes inbound block rules of whatever group and also the
  // group's own earlier rules, so a second run replaces the two allow rules instead of piling up
  // copies. The TCP rule is limited to a port range, the UDP rule is not. Neighbouring literals
  // without a comma between them are one script line.
  const std::vector<std::string> expected = {
      "$p = 'C:\\Users\\O''Neil\\Omvia\\omvia_desktop.exe'",
      "Get-NetFirewallApplicationFilter -Program $p -ErrorAction SilentlyContinue |",
      "  Get-NetFirewallRule -ErrorAction SilentlyContinue |",
      "  Where-Object { $_.Direction -eq 'Inbound' -and ($_.Action -eq 'Block' -or $_.Group -eq 'Omvia') } |",
      "  Remove-NetFirewallRule",
      "New-NetFirewallRule -DisplayName 'Omvia (TCP-In)' -Group 'Omvia' -Direction Inbound -Action Allow -Protocol TCP "
      "-LocalPort 47800-47820 -Program $p -Profile Any | Out-Null",
      "New-NetFirewallRule -DisplayName 'Omvia (UDP-In)' -Group 'Omvia' -Direction Inbound -Action Allow -Protocol UDP "
      "-Program $p -Profile Any | Out-Null",
  };
  EXPECT_EQ(lines(fixScript(kQuotedPath)), expected);
  // Stop makes a failed or declined elevation a terminating error instead of a message that the
  // launcher runs past. The encoded text goes in unchanged as the last argument, and -Wait keeps
  // the launcher running until the elevated process has ended.
  const std::vector<std::string> launcher = {
      "$ErrorActionPreference = 'Stop'",
      "Start-Process powershell -Verb RunAs -Wait -WindowStyle Hidden -ArgumentList "
      "'-NoProfile','-NonInteractive','-EncodedCommand','QUJD'",
  };
  EXPECT_EQ(lines(elevationLauncher("QUJD")), launcher);
}

TEST(FirewallScripts, ProgramPathsAreQuotedAndPackagedInstallsRecognised) {
  struct Case {
    std::string path;
    std::string quoted;
    bool packaged;
  };
  // Each apostrophe is doubled on its own, so two in a row become four. An install counts as
  // packaged when a whole folder is named WindowsApps, in upper or lower case; MyWindowsApps
  // merely ends that way and does not count.
  const Case cases[] = {
      {"C:\\Program Files\\Omvia\\omvia_desktop.exe", "C:\\Program Files\\Omvia\\omvia_desktop.exe", false},
      {"C:\\it's\\a''b.exe", "C:\\it''s\\a''''b.exe", false},
      {"C:\\Program Files\\WindowsApps\\Omvia_1.0_x64\\omvia_desktop.exe",
       "C:\\Program Files\\WindowsApps\\Omvia_1.0_x64\\omvia_desktop.exe", true},
      {"c:\\program files\\windowsapps\\o\\x.exe", "c:\\program files\\windowsapps\\o\\x.exe", true},
      {"C:\\MyWindowsApps\\omvia.exe", "C:\\MyWindowsApps\\omvia.exe", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quotedProgram(c.path), c.quoted);
    EXPECT_EQ(isPackaged(c.path), c.packaged) << c.path;
  }
}

TEST(FirewallScripts, EncodedCommandIsUtf16LittleEndianInBase64) {
  struct Case {
    std::string script;
    std::string encoded;
  };
  // The bytes under the Base64 are UTF-16 with the low byte first: "ab" is 61 00 62 00, and the
  // euro sign is AC 20. The last symbol needs two units, D83D DE00, which are stored as 3D D8 00
  // DE.
  const Case cases[] = {
      // PowerShell's own example for -EncodedCommand
      {"dir \"c:\\program files\" ", "ZABpAHIAIAAiAGMAOgBcAHAAcgBvAGcAcgBhAG0AIABmAGkAbABlAHMAIgAgAA=="},
      {"", ""},
      {"\xc3\xa9", "6QA="},                  // é: U+00E9
      {"\xe2\x82\xac", "rCA="},              // €: U+20AC
      {"\xf0\x9f\x98\x80", "PdgA3g=="},      // 😀: a surrogate pair
      {"ab", "YQBiAA=="},
  };
  for (const Case& c : cases) EXPECT_EQ(encodeCommand(c.script), c.encoded) << c.script;
  const std::vector<std::string> arguments = {"-NoProfile", "-NonInteractive", "-EncodedCommand", "YQBiAA=="};
  EXPECT_EQ(powershellArguments("ab"), arguments);
}

TEST(FirewallScripts, OutputIsReadAsThreeCountsOrNothing) {
  struct Case {
    std::string output;
    std::optional<std::array<long long, 3>> counts;
  };
  // Fields may be separated by runs of spaces, tabs and line breaks, but there must be exactly
  // three and each must be a whole number. An error message on the output therefore gives nothing
  // rather than wrong counts.
  const Case cases[] = {
      {"3 2 0\r\n", std::array<long long, 3>{3, 2, 0}},
      {"  1\t 0   4  ", std::array<long long, 3>{1, 0, 4}},
      {"3 2", std::nullopt},
      {"3 2 0 1", std::nullopt},
      {"3 two 0", std::nullopt},
      {"3 2.0 0", std::nullopt},
      {"", std::nullopt},
      {"Get-NetFirewallProfile : Access is denied.", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseCounts(c.output), c.counts) << c.output;
}

TEST(FirewallScripts, CountsDecideWhetherPhonesAreBlocked) {
  struct Case {
    std::array<long long, 3> counts;
    bool blocked;
  };
  // The order is enabled profiles, allow rules, block rules. With no profile enabled nothing is
  // blocked, even with three block rules present. Otherwise it takes at least two allow rules, the
  // TCP and the UDP one that fixScript adds, and no block rule.
  const Case cases[] = {
      {{0, 0, 0}, false},  // every profile off
      {{0, 2, 3}, false},
      {{3, 0, 0}, true},   // no rules
      {{3, 1, 0}, true},   // only one of the two rules
      {{3, 2, 0}, false},
      {{3, 2, 1}, true},   // a block rule wins over the allow rules
  };
  for (const Case& c : cases) {
    EXPECT_EQ(countsBlockPhones(c.counts), c.blocked) << c.counts[0] << " " << c.counts[1] << " " << c.counts[2];
  }
}

}  // namespace
}  // namespace omvia::firewall
