// The Windows Firewall scripts: checking whether inbound rules let phones
// reach this program, and the elevated fix that adds them. Plain C++ so the
// Windows cross build and every platform's tests share it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace omvia::firewall {

inline constexpr const char* kRuleGroup = "Omvia";
inline constexpr int kFirstPort = 47800;
inline constexpr int kLastPort = 47820;

// The program path ready for a PowerShell single-quoted string: every single
// quote doubled.
std::string quotedProgram(const std::string& exePath);
// A packaged store application: its network permissions come from its
// package, so no rule is checked or needed.
bool isPackaged(const std::string& exePath);

// Prints "<enabled profiles> <allow rules of the group> <block rules>".
std::string checkScript(const std::string& exePath);
// Removes the program's inbound block rules and old group rules, then adds
// the TCP (signaling ports) and UDP (media) allow rules.
std::string fixScript(const std::string& exePath);
// Starts `encodedScript` in a hidden PowerShell as administrator (the system
// asks the user once) and waits for it.
std::string elevationLauncher(const std::string& encodedScript);

// PowerShell's -EncodedCommand form: UTF-16LE code units, then Base64.
// `utf8Script` must be valid UTF-8.
std::string encodeCommand(const std::string& utf8Script);
// The arguments that run a script with "powershell".
std::vector<std::string> powershellArguments(const std::string& utf8Script);

// The check's three counts, or none unless the output is exactly three integers.
std::optional<std::array<long long, 3>> parseCounts(const std::string& output);
// Blocked: the firewall is on and the program lacks either group rule, or a
// block rule of its own overrides them.
bool countsBlockPhones(const std::array<long long, 3>& counts);

}  // namespace omvia::firewall
