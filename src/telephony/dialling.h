#pragma once

#include "app/prompter.h"
#include "data/engine_error.h"
#include "telephony/modem_port.h"
#include "telephony/port_file.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>

namespace caselore {

// "ATDT " for the method "Tone" or none, "ATDP " for any other.
QString dialCommand(const QString &method);

// The part of a client's phone text that is dialled after the prefix, or nothing
// when the text is too short to be a number.
std::optional<QString> dialledNumber(const QString &phoneText);

// What a dial string's parts may hold: any other character the modem would take as a
// command (";" ends the dial command, a letter switches the dial method or dials a
// stored number, a line break ends the command and starts another).
inline constexpr char NumberCharacters[] = "0123456789 ()-,*#";
inline constexpr char PrefixCharacters[] = "0123456789 ,*#";
inline constexpr char AreaCodeCharacters[] = "0123456789 ()";
inline constexpr char MessageCharacters[] = "0123456789 *#";

// One part of a dial string, the characters it may hold and what the user is told when
// it holds another.
struct DialPart {
    QString text;
    const char *allowed;
    QString refusal;
};
// The refusal of the first part holding a character it may not; empty when every part
// can be dialled.
QString undiallablePart(std::initializer_list<DialPart> parts);

inline const QString PrefixRefused = QStringLiteral("THE PREFIX MAY HOLD ONLY DIGITS AND , * #");

// The dial string for a client's phone text (the 20-character phone pattern), or
// nothing when the text without trailing blanks is 13 characters or shorter. The
// prefix is followed by a comma; an area code in characters 2 to 4 puts "1 " and
// the whole number after it, otherwise the last 14 characters are dialled. The
// pattern's "^" positions are dialled as blanks.
std::optional<QString> clientDialString(const QString &phoneText, const PortSettings &settings);

// What one press in the talk-or-hang-up dialog sends: "ATH1" for Talk (0), "ATH"
// for Hang-Up (1).
QString talkOrHangUpCommand(int button);

// Sends a talk-or-hang-up command: reads the port file, opens the port it names
// and writes the command. Throws EngineError (53 or 62 from the port file, 57 from
// the port).
void sendTalkOrHangUp(int button, const ModemPortOpener &open, const QString &portFile = portFilePath());

// Dials a client for the incident log. Questions and messages go through the
// prompter; the talk-or-hang-up step and the error report are the caller's.
class ClientDialler {
public:
    enum class Outcome {
        Refused,  // phone number too short, or holding what the modem takes as a command
        Declined, // the user answered No to the dial string
        Dialled,  // commands sent and the talk-or-hang-up step done
        PortError, // the port could not be opened or written: "Port Setting Incorrect!"
        Failed,   // any other error, passed to the error report
    };

    ClientDialler(Prompter &prompter, ModemPortOpener open = openSerialModemPort, QString portFile = portFilePath());

    // Runs while the dialling channel is open; it receives an opener that hands out
    // that channel for its port and opens any other port anew.
    std::function<void(const ModemPortOpener &)> talkOrHangUp;
    // Gets every error that is neither a missing port file nor a port error.
    std::function<void(const EngineError &)> reportError;

    Outcome DialClient(const QString &phoneText);
    // The dial string of the last dial that got as far as the question.
    QString lastDialString() const { return m_dialString; }

private:
    Prompter &m_prompter;
    ModemPortOpener m_open;
    QString m_portFile;
    QString m_dialString;
};

inline const QString PhoneIncorrect = QStringLiteral("Client phone number is incorrect");
inline const QString PhoneUndiallable
    = QStringLiteral("Client phone number is incorrect\rIt may hold only digits, blanks and ( ) - , * #");
inline const QString PortSettingIncorrect = QStringLiteral("Port Setting Incorrect!\rPlease Update in Settings");

} // namespace caselore
