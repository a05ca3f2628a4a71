/*
 * Turns passwords into libsodium's argon2id string form and checks entries against a stored value,
 * which may be that form, plain text or NULL.
 */
#include "PasswordHash.h"

#include <sodium.h>

namespace {

bool sodiumReady()
{
    // sodium_init() runs once, on the first call, and its result is reused afterwards. If it
    // failed, hash() returns empty and check() rejects every hash-form value.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

QString PasswordHash::hash(const QString& password)
{
    if (!sodiumReady())
        return {};
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // The output is a NUL-terminated ASCII string carrying the salt and limits, so fromLatin1
    // reads it whole.
    if (crypto_pwhash_str_alg(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return QString::fromLatin1(out);
}

bool PasswordHash::isHashForm(const QString& stored)
{
    return stored.startsWith(QLatin1String("$argon2id$"));
}

bool PasswordHash::check(const std::optional<QString>& stored, const QString& entered)
{
    if (!stored)
        return entered.isEmpty();
    if (isHashForm(*stored)) {
        if (!sodiumReady())
            return false;
        const QByteArray form = stored->toLatin1();
        const QByteArray utf8 = entered.toUtf8();
        return crypto_pwhash_str_verify(form.constData(), utf8.constData(),
                                        static_cast<unsigned long long>(utf8.size())) == 0;
    }
    // Any value without the "$argon2id$" prefix is compared as plain text, exactly and with case.
    return *stored == entered;
}
