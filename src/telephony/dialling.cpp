/*
 * Turns a client's phone text into a modem dial command and takes the user through sending it.
 * DialClient checks the number, reads the port file, checks its prefix and asks for confirmation;
 * only then does it open the port and write a hang-up followed by the dial string. The port stays
 * open for the talk-or-hang-up step, which reaches it through sharingOpener.
 */
#include "dialling.h"

#include <algorithm>
#include <utility>

namespace caselore {

namespace {

const QString Attention = QStringLiteral("ATTENTION!");

QString withoutTrailingBlanks(QString text)
{
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

} // namespace

QString dialCommand(const QString &method)
{
    // The comparison is exact, so "tone" in small letters gives pulse dialling.
    return method.isEmpty() || method == QLatin1String("Tone") ? QStringLiteral("ATDT ") : QStringLiteral("ATDP ");
}

std::optional<QString> dialledNumber(const QString &phone)
{
    // A "^" of the phone pattern stands for a blank; it is not sent to the modem,
    // where it could mean a command.
    QString phoneText = phone;
    phoneText.replace(QLatin1Char('^'), QLatin1Char(' '));
    const QString number = withoutTrailingBlanks(phoneText);
    if (number.size() <= 13)
        return std::nullopt;
    // For "(212) 555-0123" characters 2 to 4 are "212", which gives "1 (212) 555-0123"; with three
    // blanks there, the last 14 characters go out without the "1 ".
    const bool areaCode = !phoneText.mid(1, 3).trimmed().isEmpty();
    return areaCode ? QStringLiteral("1 ") + number : number.right(14);
}

QString undiallablePart(std::initializer_list<DialPart> parts)
{
    for (const DialPart &part : parts) {
        const QLatin1String allowed(part.allowed);
        if (std::any_of(part.text.begin(), part.text.end(), [&](QChar c) { return !allowed.contains(c); }))
            return part.refusal;
    }
    return {};
}

std::optional<QString> clientDialString(const QString &phoneText, const PortSettings &settings)
{
    const std::optional<QString> number = dialledNumber(phoneText);
    if (!number)
        return std::nullopt;
    QString dial = dialCommand(settings.method);
    // With method "Tone" and prefix "9" the result is "ATDT 9,1 (212) 555-0123".
    if (!settings.prefix.isEmpty())
        dial += settings.prefix + QLatin1Char(',');
    return dial + *number;
}

QString talkOrHangUpCommand(int button)
{
    return button == 0 ? QStringLiteral("ATH1") : QStringLiteral("ATH");
}

void sendTalkOrHangUp(int button, const ModemPortOpener &open, const QString &portFile)
{
    PortSettings settings = LogPortDefaults;
    try {
        settings = ReadPortFile(portFile);
    } catch (const EngineError &e) {
        if (e.number() != err::FileAccess)
            throw;
        // no port file: the dial said so and used the defaults, as this does
    }
    const auto port = open(settings.port);
    // The channel goes away on return: a port opened here closes, while one borrowed through
    // sharingOpener stays open.
    port->writeLine(talkOrHangUpCommand(button));
}

ClientDialler::ClientDialler(Prompter &prompter, ModemPortOpener open, QString portFile)
    : m_prompter(prompter)
    , m_open(std::move(open))
    , m_portFile(std::move(portFile))
{
}

ClientDialler::Outcome ClientDialler::DialClient(const QString &phoneText)
{
    // Cleared first, so lastDialString is empty after a refusal.
    m_dialString.clear();
    const std::optional<QString> number = dialledNumber(phoneText);
    if (!number) {
        m_prompter.ok(PhoneIncorrect, Attention);
        return Outcome::Refused;
    }
    if (const QString refused = undiallablePart({{*number, NumberCharacters, PhoneUndiallable}}); !refused.isEmpty()) {
        m_prompter.ok(refused, Attention);
        return Outcome::Refused;
    }
    try {
        QString refusal;
        const PortSettings settings = ReadPortFileOrWrite(LogPortDefaults, m_portFile, &refusal);
        if (!refusal.isEmpty())
            m_prompter.ok(refusal, Attention);
        // The prefix comes from the port file, which anyone may have edited.
        if (const QString refused = undiallablePart({{settings.prefix, PrefixCharacters, PrefixRefused}});
            !refused.isEmpty()) {
            m_prompter.ok(refused, Attention);
            return Outcome::Refused;
        }
        // Always holds a value here, because dialledNumber has already accepted the same text.
        m_dialString = *clientDialString(phoneText, settings);
        if (!m_prompter.yes(QStringLiteral("Is ") + m_dialString + QStringLiteral(" Correct"), Attention))
            return Outcome::Declined;

        // Declared outside the inner try so that the port is still open for the talk-or-hang-up
        // step below.
        std::unique_ptr<ModemPort> port;
        try {
            port = m_open(settings.port);
            port->writeLine(QStringLiteral("ATH"));
            CommandDelay(settings.interval);
            port->writeLine(m_dialString);
            CommandDelay(settings.interval);
        } catch (const EngineError &e) {
            if (e.number() != err::DeviceIo)
                throw;
            // Closes the port before the message, so the device is not held while the user reads
            // it.
            port.reset();
            m_prompter.ok(PortSettingIncorrect, Attention);
            return Outcome::PortError;
        }
        // The step must not keep the opener: it points at the port, which closes when DialClient
        // returns.
        if (talkOrHangUp)
            talkOrHangUp(sharingOpener(port.get(), m_open));
        return Outcome::Dialled;
    } catch (const EngineError &e) {
        if (reportError)
            reportError(e);
        return Outcome::Failed;
    }
}

} // namespace caselore
