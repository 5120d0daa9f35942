// Readers for channel arguments. Every reader takes what it accepts and falls
// back to a default (or leaves a field as it was) for anything else, so a
// missing or mistyped argument never fails a call. Non-finite numbers are
// treated as the wrong kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/value.h"

namespace omvia_native {

// Truncates toward zero, saturating to the 64-bit range (NaN gives 0).
int64_t TruncateToInteger(double v);
// A 32-bit int, 64-bit int or double (truncated toward zero, saturated to the
// 64-bit range); nullopt for anything else.
std::optional<int64_t> AsInteger(const engine::Value* value);
// A double, 32-bit int or 64-bit int as a double; nullopt for anything else.
std::optional<double> AsNumber(const engine::Value* value);

int64_t ReadInteger(const engine::Value& args, const char* key, int64_t fallback);
// ReadInteger saturated to the 32-bit range.
int32_t ReadInt32(const engine::Value& args, const char* key, int32_t fallback);
double ReadNumber(const engine::Value& args, const char* key, double fallback);
bool ReadBool(const engine::Value& args, const char* key, bool fallback);
std::string ReadString(const engine::Value& args, const char* key);
// The numeric elements of a list, others skipped; empty when not a list.
std::vector<double> ReadNumberList(const engine::Value& args, const char* key);
engine::Bytes ReadBytes(const engine::Value& args, const char* key);

// Partial-update readers for "configure": the field changes only when the key
// holds an accepted kind.
void ReadIntField(const engine::Value& map, const char* key, int32_t& field);  // low 32 bits
void ReadFloatField(const engine::Value& map, const char* key, float& field);
void ReadBoolField(const engine::Value& map, const char* key, bool& field);

}  // namespace omvia_native
