#pragma once

#include <QString>

#include <optional>

// Stored password forms: "$argon2id$..." (a salted argon2id hash), or any
// other text, which is an old plain password; NULL is no password at all.
namespace PasswordHash {

// The hash form of a password; empty when hashing fails (out of memory).
QString hash(const QString& password);

// Whether an entered password matches a stored value: NULL (nullopt) matches
// only an empty entry, the hash form by its digest, any other value exactly.
bool check(const std::optional<QString>& stored, const QString& entered);

bool isHashForm(const QString& stored);

} // namespace PasswordHash
