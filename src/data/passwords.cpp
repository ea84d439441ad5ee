#include "passwords.h"

#include "cursor.h"
#include "engine_error.h"

#include <sodium.h>

#include <stdexcept>

namespace caselore {

namespace {

void ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

} // namespace

QString hashPassword(const QString &typed)
{
    ensureSodium();
    const QByteArray utf8 = typed.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(out);
}

bool isPasswordHash(const QString &stored)
{
    return stored.startsWith(QLatin1String("$argon2id$"));
}

bool passwordMatches(const QString &stored, const QString &typed)
{
    if (!isPasswordHash(stored))
        return stored == typed;
    ensureSodium();
    const QByteArray hash = stored.toLatin1();
    const QByteArray utf8 = typed.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size()))
        == 0;
}

namespace {

// A hash of a password nobody has, made once with the same costs as real ones, so an
// unknown name costs as long as a wrong password.
const QString &standInHash()
{
    static const QString dummy = hashPassword(QStringLiteral("no such login"));
    return dummy;
}

} // namespace

void spendPasswordCheckTime(const QString &typed)
{
    passwordMatches(standInHash(), typed);
}

void preparePasswordCheck()
{
    standInHash();
}

bool checkEmployeePassword(Cursor &employees, const QString &typed)
{
    const QString stored = employees.textOrEmpty(QStringLiteral("Password"));
    if (!isPasswordHash(stored))
        spendPasswordCheckTime(typed); // an old-style record costs the same time too
    if (!passwordMatches(stored, typed))
        return false;
    if (!isPasswordHash(stored)) {
        // The hash replaces the old value when it can be written; a read-only share or
        // a locked file leaves it for a later login.
        try {
            employees.edit();
            employees.setField(QStringLiteral("Password"), hashPassword(typed));
            employees.update();
        } catch (const EngineError &) {
            employees.cancelUpdate();
        } catch (const std::runtime_error &) {
            employees.cancelUpdate();
        }
    }
    return true;
}

} // namespace caselore
