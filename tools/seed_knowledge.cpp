/*
 * Fills a demo database with a ready-made knowledge base: solved support problems, the keyword
 * links that widen a search for them, and the diagrams that some of the solutions mention by file
 * name. The content sits in two constant tables, and insertKnowledgeBase is the entry point that
 * turns each table row into one database row. Before that it has five small drawing functions
 * write their pictures into the working directory. The tables and the pictures are tied together
 * only by file names inside the solution texts, so a renamed picture has to be changed in both
 * places.
 */
#include "seed_knowledge.h"

#include "data/database.h"
#include "wmf_writer.h"

#include <QDate>
#include <QDir>

namespace caselore::seed {

namespace {

// One solved problem, stored as a row of `solutions`. The fields are filled by position and four
// of the five are plain strings, so the compiler will not notice if two of them are swapped in a
// new row. The pointers refer to string literals, which live as long as the program; nothing here
// has to be freed.
struct Note {
    // Goes into Client_ID unchanged. The table uses five codes: ACME, BRIGHT, CITY, DELTA and
    // EVER.
    const char *client;
    // The full name, not the login. Keyword owners below are given as logins instead, so the two
    // tables name the same people in different ways.
    const char *author;
    // Age instead of a fixed date, so the notes look recent whenever the demo is made. Counted
    // back from the day of seeding: 0 would be today and a negative number would lie in the
    // future. The values run from 1 to 140 and need not be sorted; the last two Evergreen rows are
    // 140 and then 133.
    int daysAgo;
    // Converted as UTF-8, like the solution and the author, so these three may hold letters
    // outside ASCII as long as the source file is saved as UTF-8.
    const char *problem;
    // May name a diagram, such as "See diagram labelcal.wmf". Nothing checks that the file exists,
    // so the name must be one that insertKnowledgeBase writes. Backslashes are doubled in the
    // literals: four and then two in the source give the share name \\acme-fs\shared in the stored
    // text.
    const char *solution;
};

// Written the way the desk writes them: what the caller said, then what fixed it.
// Many problems never name the device by the word a colleague would search for
// ("toner", "jam", "tray" rather than "printer"); the related keywords below are
// what lets the fuzzy search find them.
const Note Notes[] = {
    // Acme Manufacturing: offices, a warehouse and a shop floor.
    {"ACME", "John Smith", 3, "Printer jams when printing more than ten pages",
     "Pickup rollers glazed. Cleaned them with a damp lint-free cloth, loaded paper with the curl facing down and fanned the stack. Printed 40 pages without a jam."},
    {"ACME", "Maria Garcia", 12, "Faded print down the left side of every page",
     "Toner low and unevenly spread. Took the cartridge out, rocked it side to side five times and put it back; ordered a replacement. See diagram toner.wmf (View > Diagrams)."},
    {"ACME", "John Smith", 20, "Paper jam in tray 2 although no paper is stuck",
     "A torn corner of a label sheet was caught behind the tray 2 feed sensor. Removed the tray, took the scrap out with tweezers. Tell users not to print label sheets from tray 2."},
    {"ACME", "Betty Chen", 31, "Toner smudges on every page from the warehouse office",
     "Fuser unit worn out (over 150,000 pages on the counter). Replaced the fuser from the maintenance kit and reset the maintenance counter from the front panel."},
    {"ACME", "Pat Manager", 44, "Cannot connect to the shared drive S: after password change",
     "Windows kept the old password for the mapped drive. Removed the stored credential, re-mapped S: to \\\\acme-fs\\shared with the new password, ticked 'Reconnect at sign-in'. See diagram drivemap.wmf."},
    {"ACME", "John Smith", 51, "Shop-floor terminal loses its network connection every afternoon",
     "Cable runs next to the welding bay and the port showed errors. Re-routed the cable through the conduit and moved the terminal to switch port 14. No drops since."},
    {"ACME", "Maria Garcia", 63, "Warehouse handheld will not read barcodes on the new pallet labels",
     "New labels use Code 128; the handhelds only had Code 39 enabled. Scanned the 'Enable Code 128' sheet from the handheld manual on each unit."},
    {"ACME", "Betty Chen", 70, "Keyboard types wrong characters - @ and \" are swapped",
     "Keyboard layout had been switched to UK with the language hot-key (Left Alt+Shift). Set it back to US and removed the UK layout from the list."},
    {"ACME", "John Smith", 82, "Very slow to open drawings from the file server",
     "The user's PC was on the guest Wi-Fi, not the office network. Connected it to the office network and forgot the guest network on that PC."},
    {"ACME", "Pat Manager", 95, "VPN from home connects but no drives appear",
     "The VPN client was set to 'Internet only'. Switched the profile to 'Office network' and logged off and on so the drive mappings run again."},
    {"ACME", "Maria Garcia", 103, "Plotter prints only half of the large drawings",
     "Plotter memory too small for the drawing at full resolution. Set the plotter driver to 'Process in computer' so the PC sends it in bands."},
    {"ACME", "John Smith", 117, "Time clock at the warehouse entrance shows the wrong time",
     "Clock was not reaching the time server after the router change. Pointed it at the router's address as its time source; it corrected itself within a minute."},
    {"ACME", "Betty Chen", 126, "Label printer on the dispatch desk prints blank labels",
     "Label size was learnt wrongly after a roll change. Ran the calibration: hold the feed button until the light flashes twice, release, it feeds three labels. See diagram labelcal.wmf."},

    // Bright Dental Group: two clinics, a scheduling program and imaging.
    {"BRIGHT", "Betty Chen", 2, "Scheduling program freezes at start",
     "A lock file was left behind after a power cut. Closed the program on every PC, deleted SCHED.LCK in the program folder on the server and started it again."},
    {"BRIGHT", "John Smith", 9, "X-ray images open black in the patient chart",
     "The imaging viewer's display profile was reset by a graphics driver update. Re-selected the 'Dental radiograph' profile in the viewer settings; images show correctly."},
    {"BRIGHT", "Maria Garcia", 17, "Intraoral camera not detected after moving the chair PC",
     "The camera was plugged into a front USB 2 port that does not give enough power. Moved it to the rear USB 3 port and reinstalled the camera driver from the vendor disk."},
    {"BRIGHT", "Betty Chen", 26, "Receptionist locked out after three wrong passwords",
     "Account locked by the policy. Unlocked it in the user manager, reset the password and had her change it at first sign-in. Reminded her the caps lock light was on."},
    {"BRIGHT", "Pat Manager", 38, "Appointment reminders are not being sent by text message",
     "The reminder service stopped after the server rebooted for updates. Set the service to start automatically (delayed) and sent the day's reminders by hand."},
    {"BRIGHT", "John Smith", 47, "Modem does not dial out for insurance claims",
     "Phone cable was in the PHONE socket of the modem instead of LINE. Moved it, sent ATZ from the terminal to reset the modem; the claims batch went out. See diagram modem.wmf."},
    {"BRIGHT", "Maria Garcia", 58, "Fax of referral letters arrives blank at the specialist",
     "Letters were being fed face up. The fax scans the face-down side: fed them face down and sent a test page to our own fax number first."},
    {"BRIGHT", "Betty Chen", 66, "Backup tape not recognised by the clinic server",
     "Drive heads dirty - the cleaning light was on. Ran a cleaning cartridge twice, then the nightly backup found the tape. Cleaning cartridges are in the server cupboard."},
    {"BRIGHT", "John Smith", 78, "Nightly backup reports success but the restore test finds no files",
     "The backup job still pointed at the old data folder. Changed the job to the new patient data share and ran a restore of one file to check."},
    {"BRIGHT", "Pat Manager", 88, "Card terminal at the north clinic declines every card",
     "The terminal had lost its network settings after a firmware update. Re-entered the fixed address from the site sheet; a test transaction went through."},
    {"BRIGHT", "Maria Garcia", 99, "Treatment room screen goes dark every few minutes",
     "Power saving set to 3 minutes by the new display driver. Set the display to switch off after 60 minutes and never during the chart program."},
    {"BRIGHT", "Betty Chen", 111, "Sterilisation log printer prints question marks",
     "Serial speed changed on the autoclave. Set the printer's switches to 9600 baud, 8 data bits, no parity to match."},

    // City Library: public terminals, self-checkout, receipt printers.
    {"CITY", "John Smith", 4, "Catalogue terminal shows garbled characters",
     "Terminal emulation had been changed to ANSI. Set it back to VT100 at 9600 baud in the terminal setup (Ctrl+Shift+F3)."},
    {"CITY", "Maria Garcia", 13, "Receipt printer says out of paper with a full roll loaded",
     "Paper dust on the paper-end sensor. Blew it out with compressed air and loaded the roll so the paper comes off the bottom."},
    {"CITY", "Betty Chen", 22, "Self-checkout screen does not respond to touch in the corners",
     "Touch calibration drifted. Ran the four-point calibration from the maintenance menu (staff card, then 'Calibrate'), touching each target with a stylus."},
    {"CITY", "Pat Manager", 34, "Public PCs very slow after 3 pm",
     "The evening disk clean-up was scheduled at 15:00 instead of 03:00. Moved the task to 03:00 on all twelve public PCs."},
    {"CITY", "John Smith", 41, "Patrons cannot join the library Wi-Fi on their phones",
     "The guest wireless certificate had expired, so phones refused the sign-in page. Installed the renewed certificate on the wireless controller."},
    {"CITY", "Maria Garcia", 55, "Book drop scanner reads the same barcode twice",
     "The scanner's same-code delay was set to 0. Set it to 1000 ms from its configuration sheet so a slow drop is read once."},
    {"CITY", "Betty Chen", 64, "Microfilm reader saves scans as blank pages",
     "Exposure was on manual after a patron changed it. Reset the reader software to automatic exposure and saved it as the default profile."},
    {"CITY", "John Smith", 76, "Staff cannot print to the children's room copier",
     "The copier got a new address from the router after a power cut. Reserved its address in the router and updated the print queue's port."},
    {"CITY", "Pat Manager", 87, "Printed overdue notices come out on the wrong tray",
     "The notice forms are on tray 3 but the report asked for 'auto select'. Set the report's paper source to tray 3 and saved it."},
    {"CITY", "Maria Garcia", 98, "Library card printer prints cards with a white stripe",
     "Dirty print head on the card printer. Ran the cleaning card through twice; replaced the ribbon, which had creased."},
    {"CITY", "Betty Chen", 110, "Catalogue search times out from the branch terminals",
     "The branch line was saturated by a video stream on a public PC. Limited the public network's share of the line on the router."},
    {"CITY", "John Smith", 121, "Monitor on the information desk flickers",
     "Refresh rate set to 75 Hz, which the old display does not hold. Set it to 60 Hz and replaced the loose video cable."},

    // Delta Freight O'Neil: depot, handhelds, label printers, radio modems.
    {"DELTA", "Pat Manager", 5, "Scanner won't scan barcodes on the loading dock",
     "The symbologies were reset by a battery change. Re-enabled Code 128 and Interleaved 2 of 5 from the configuration sheet on the dock clipboard."},
    {"DELTA", "John Smith", 14, "O'Neil's workstation reboots randomly",
     "Power supply failing (voltages out of range in the BIOS readout). Replaced the power supply and tested the UPS battery, which was also weak."},
    {"DELTA", "Maria Garcia", 23, "Handhelds lose their connection in the back of the depot",
     "One access point had been unplugged by the cleaners. Plugged it back in and labelled the socket; all handhelds roam again."},
    {"DELTA", "Betty Chen", 36, "Shipping labels print shifted down by half a label",
     "Label gap sensor misread the new label stock. Calibrated the label printer (hold feed until two flashes) and saved the label length. See diagram labelcal.wmf."},
    {"DELTA", "Pat Manager", 45, "Depot PC cannot reach the tracking server, other PCs can",
     "A fixed address typed in by hand clashed with the new handheld range. Set the PC back to automatic addressing."},
    {"DELTA", "John Smith", 57, "Weighbridge readings do not arrive in the dispatch program",
     "The serial cable had been swapped for a straight one. The weighbridge needs a null-modem cable; refitted it and set the port to COM2, 4800 baud."},
    {"DELTA", "Maria Garcia", 69, "Dispatch board TV shows 'No signal' each morning",
     "The mini PC behind the TV sleeps at night and the TV gives up. Set the PC never to sleep and the TV input to the right HDMI port."},
    {"DELTA", "Betty Chen", 80, "Drivers' delivery sheets print with tiny text",
     "The sheet report's page size changed from Letter to A4 in the new driver, so it scaled down. Set the driver default back to Letter."},
    {"DELTA", "Pat Manager", 92, "UPS in the server cupboard beeps every few minutes",
     "Battery at end of life (self test failed). Replaced the battery pack and ran a new self test; added the replacement date to the cupboard sheet. See diagram ups.wmf."},
    {"DELTA", "John Smith", 106, "Fuel card reader at the yard gate does not dial the bank",
     "The phone line to the reader was moved in the rewiring. Plugged it into the yard line again and checked the dial tone with a handset first."},
    {"DELTA", "Maria Garcia", 118, "Handheld batteries last only two hours",
     "Screen brightness at maximum and the radio scanning constantly. Set brightness to 50% and locked the handhelds to the depot network."},
    {"DELTA", "Betty Chen", 130, "Cannot log in to the tracking website - account expired",
     "Accounts expire after 90 days without use. Asked the carrier to re-enable the account and set a reminder to sign in monthly."},

    // Evergreen Insurance: claims and sales offices.
    {"EVER", "Maria Garcia", 1, "E-mail program asks for the password every time",
     "The stored password was lost when the keyring was reset. Ticked 'Remember password', entered it once and unlocked the keyring at sign-in."},
    {"EVER", "John Smith", 8, "Monitor flickers in the claims office",
     "Screen placed next to a fan heater's motor. Moved the heater and set the refresh rate to 60 Hz; the video cable was fine."},
    {"EVER", "Betty Chen", 16, "Printer offline after a power cut",
     "The printer came back before the switch and took no address. Power-cycled it, then set it online again from the print queue."},
    {"EVER", "Pat Manager", 27, "Claims scanner feeds two pages at once",
     "Separation pad worn smooth. Replaced the pad and roller from the scanner's maintenance kit and fanned the stack before scanning."},
    {"EVER", "Maria Garcia", 39, "Sales laptops cannot reach the office over the hotel network",
     "Hotel blocks the VPN port. Switched the VPN profile to the 'TCP 443' variant, which hotels let through."},
    {"EVER", "John Smith", 48, "Shared calendar shows appointments an hour late",
     "Laptop's time zone was set automatically from a trip abroad. Set the time zone back to Pacific and turned off the automatic setting."},
    {"EVER", "Betty Chen", 59, "Locked out of the claims system after the holiday",
     "Password expired while she was away (60-day rule). Reset it in the claims system administration and had her choose a new one at once."},
    {"EVER", "Pat Manager", 71, "Policy documents print with the last line cut off",
     "The page margins of the new template go beyond the printer's printable area. Set the bottom margin to 0.5 inch in the template."},
    {"EVER", "Maria Garcia", 84, "Dictation recordings will not download to the PC",
     "The recorder's driver was removed by a clean-up tool. Reinstalled the driver and moved the recorder to a rear USB port."},
    {"EVER", "John Smith", 96, "Spam filter holds back messages from the main underwriter",
     "The underwriter changed mail provider and failed the sender check. Added their new domain to the allowed senders until they fix their records."},
    {"EVER", "Betty Chen", 108, "Cheque printer prints the amount outside the box",
     "Cheque stock from the new supplier is 2 mm shorter. Moved the amount field up 2 mm in the cheque layout and printed a test on plain paper."},
    {"EVER", "Pat Manager", 120, "Sales office phones drop calls after ten minutes",
     "The router's call session timeout was 600 s. Raised it to 3600 s for the phone system's traffic."},
    {"EVER", "John Smith", 140, "Pages come out creased with a fuser warning in the claims office",
     "Wrong paper weight set for the heavy claim forms, so the fuser ran too cool for them. Set tray 1 to 'Heavy' in the machine's paper menu; the warning cleared after twenty pages."},
    {"EVER", "Maria Garcia", 133, "Archive drive full - cannot save scanned claims",
     "Ten years of duplicates in the scan folder. Moved claims closed before the retention date to the archive tape (two copies) and freed 300 GB."},
};

// One link from a search word to a word that should be found along with it, stored as a row of
// `search`. A keyword with several related words takes several rows; "modem", for example, has
// four for everyone and a fifth for a single login.
struct Keyword {
    // The word a colleague would type. It is repeated on every row of its group, and a spelling
    // that differs in one row would start a separate group.
    const char *keyword;
    // May be several words ("locked out") or only the start of one: "batter" is the part that
    // "battery" and "batteries" share. The same related word may serve more than one keyword, as
    // "barcode" does for both scanner and handheld.
    const char *related;
    // Stored in auth_name. A login has to be spelt exactly as the account has it, because nothing
    // here compares it with the employees. All the "dental" rows are personal, including the one
    // that names the word itself, so that group has no row for everyone.
    const char *owner; // "General" (everyone) or a login
};

// A keyword is its own related keyword; the other rows widen it. Personal rows
// only work for their owner: jsmith's "printer" also finds fuser trouble, bchen's
// "dental" finds the imaging notes.
const Keyword Keywords[] = {
    {"printer", "printer", "General"},   {"printer", "toner", "General"},    {"printer", "jam", "General"},
    {"printer", "tray", "General"},      {"printer", "label", "General"},    {"printer", "plotter", "General"},
    {"printer", "fuser", "jsmith"},      {"network", "network", "General"},  {"network", "connect", "General"},
    {"network", "Wi-Fi", "General"},     {"network", "VPN", "General"},      {"network", "drive", "General"},
    {"network", "address", "General"},   {"modem", "modem", "General"},      {"modem", "dial", "General"},
    {"modem", "fax", "General"},         {"modem", "serial", "jsmith"},      {"scanner", "scanner", "General"},
    {"scanner", "barcode", "General"},   {"scanner", "scan", "General"},     {"monitor", "monitor", "General"},
    {"monitor", "screen", "General"},    {"monitor", "flicker", "General"},  {"monitor", "TV", "mgarcia"},
    {"password", "password", "General"}, {"password", "locked out", "General"}, {"password", "log in", "General"},
    {"password", "expired", "jsmith"},   {"backup", "backup", "General"},    {"backup", "tape", "General"},
    {"backup", "restore", "mgarcia"},    {"backup", "archive", "mgarcia"},   {"power", "power", "General"},
    {"power", "UPS", "General"},         {"power", "reboot", "General"},     {"dental", "dental", "bchen"},
    {"dental", "X-ray", "bchen"},        {"dental", "camera", "bchen"},      {"dental", "chair", "bchen"},
    {"handheld", "handheld", "General"}, {"handheld", "barcode", "General"}, {"handheld", "batter", "General"},
};

// Makes the byte strings that the writer takes for its captions. The bytes are copied as they
// stand up to the terminating zero, with no conversion, so captions should keep to ASCII: in a
// source file saved as UTF-8 an accented letter would come through as two bytes.
QByteArray latin1(const char *text)
{
    return QByteArray(text);
}

// The diagrams the notes point to, drawn as metafiles in twips.
void writeTonerDiagram(const QString &path)
{
    // The rectangle is the drawing area that all later coordinates refer to, with y growing
    // downwards. At 1440 twips to the inch, 4800 by 3000 is about 3.3 by 2.1 inches. Pen, brush,
    // font and text colour are set before the shapes or captions that use them and stay in force
    // until changed, so the order of the calls matters.
    WmfWriter wmf(QRect(0, 0, 4800, 3000));
    // 20 twips make one point, so the outlines are one point wide. The same pen serves every shape
    // in this picture.
    wmf.pen(QColor(40, 40, 40), 20);
    wmf.brush(QColor(225, 225, 225));
    // QRect takes left, top, width and height, not two corners. This body therefore spans 300 to
    // 2700 across and 900 to 2600 down, and the cartridge and the three steps below it have to
    // start inside that area.
    wmf.rectangle(QRect(300, 900, 2400, 1700)); // printer body
    wmf.brush(QColor(90, 90, 90));
    // Drawn after the body because later shapes cover earlier ones; the other way round the body's
    // fill would hide it. It ends at 1200 + 500 = 1700, just above the first step at 1800.
    wmf.rectangle(QRect(600, 1200, 1800, 500)); // cartridge
    wmf.brush(QColor(255, 220, 120));
    // An arrow pointing right, away from the printer. The seven points follow the outline
    // clockwise from the upper left of the shaft: the shaft is 200 high (1350 to 1550), the head
    // 600 (1150 to 1750), and the tip lies at 1450, level with the middle of the cartridge (1200 +
    // 500 / 2).
    wmf.polygon({QPoint(3000, 1350), QPoint(3800, 1350), QPoint(3800, 1150), QPoint(4300, 1450), QPoint(3800, 1750),
                 QPoint(3800, 1550), QPoint(3000, 1550)});
    wmf.textColour(QColor(0, 0, 0));
    // 180 twips is 9 points, in bold (700), for the title. The captions after it use 140, which is
    // 7 points, and are set 250 apart, so neighbouring lines do not touch.
    wmf.font(180, QStringLiteral("Arial"), 700);
    wmf.text(QPoint(300, 200), latin1("Replacing the toner cartridge"));
    wmf.font(140);
    wmf.text(QPoint(700, 1800), latin1("1. Open the front cover"));
    wmf.text(QPoint(700, 2050), latin1("2. Pull the cartridge out by its handle"));
    wmf.text(QPoint(700, 2300), latin1("3. Rock the new one 5 times, slide it in"));
    wmf.text(QPoint(3000, 1900), latin1("Pull out"));
    // Saving comes last, when the shapes and captions are all in place.
    wmf.save(path);
}

// Draws the printer on the left and what comes out of it on the right. This picture serves two
// notes, one for Acme and one for Delta Freight, so its wording should stay free of details that
// belong to one client.
void writeLabelCalibrationDiagram(const QString &path)
{
    WmfWriter wmf(QRect(0, 0, 4800, 3000));
    wmf.pen(QColor(30, 60, 90), 20);
    wmf.brush(QColor(210, 230, 245));
    wmf.rectangle(QRect(400, 800, 2200, 1600));
    wmf.brush(QColor(60, 170, 80));
    // Equal width and height make a circle. The light and the feed button share the left edge
    // 2150, and both lie inside the body, which ends at 400 + 2200 = 2600 across and 800 + 1600 =
    // 2400 down.
    wmf.ellipse(QRect(2150, 1000, 350, 350)); // status light
    wmf.brush(QColor(200, 60, 60));
    wmf.ellipse(QRect(2150, 1600, 400, 400)); // feed button
    wmf.brush(QColor(255, 255, 255));
    // The tops are 600 apart and each label is 500 high, which leaves a gap of 100. With i = 0, 1,
    // 2 they start at 800, 1400 and 2000; the last one ends at 2500, clear of the caption at 2700.
    // A fourth label would run over that caption.
    for (int i = 0; i < 3; ++i)
        wmf.rectangle(QRect(3000, 800 + i * 600, 1400, 500)); // three labels fed
    wmf.textColour(QColor(0, 0, 0));
    wmf.font(180, QStringLiteral("Arial"), 700);
    wmf.text(QPoint(400, 200), latin1("Label printer calibration"));
    wmf.font(140);
    wmf.text(QPoint(500, 1000), latin1("Light"));
    wmf.text(QPoint(500, 1700), latin1("Hold FEED until"));
    wmf.text(QPoint(500, 1950), latin1("the light flashes twice"));
    wmf.text(QPoint(3000, 2700), latin1("Three labels feed out"));
    wmf.save(path);
}

// Shows a PC and the file server joined by a line, with the two steps of the fix underneath.
// Server, share and drive letter repeat those in the Acme note about the shared drive, so they
// have to be changed together.
void writeDriveMappingDiagram(const QString &path)
{
    WmfWriter wmf(QRect(0, 0, 4800, 3000));
    wmf.pen(QColor(0, 0, 0), 20);
    wmf.brush(QColor(220, 235, 250));
    wmf.rectangle(QRect(300, 1000, 1300, 900)); // PC
    wmf.brush(QColor(235, 225, 250));
    wmf.rectangle(QRect(3200, 900, 1300, 1100)); // file server
    // A wider, coloured pen sets the connection apart from the black outlines. It is chosen after
    // both boxes, since it would otherwise outline them too.
    wmf.pen(QColor(0, 90, 160), 40);
    // Runs from the PC's right edge (300 + 1300 = 1600) to the server's left edge (3200). Both
    // boxes are centred on y = 1450, from 1000 + 900 / 2 and 900 + 1100 / 2, so the line stays
    // level; moving one box means working out its end again.
    wmf.line(QPoint(1600, 1450), QPoint(3200, 1450));
    wmf.textColour(QColor(0, 0, 0));
    wmf.font(180, QStringLiteral("Arial"), 700);
    wmf.text(QPoint(300, 200), latin1("Mapping the shared drive S:"));
    wmf.font(140);
    wmf.text(QPoint(450, 1300), latin1("User PC"));
    wmf.text(QPoint(450, 1550), latin1("Drive S:"));
    wmf.text(QPoint(3300, 1200), latin1("acme-fs"));
    // The doubled backslash is a single one in the picture. Read together with the line above it,
    // the caption gives the server and then the share.
    wmf.text(QPoint(3300, 1450), latin1("\\shared"));
    wmf.text(QPoint(300, 2400), latin1("Remove the stored credential first,"));
    wmf.text(QPoint(300, 2650), latin1("then map with the new password"));
    wmf.save(path);
}

// Draws the two cables in different colours, green from the wall to LINE and red from PHONE to the
// handset, because mixing up those sockets is the fault that the modem note describes.
void writeModemDiagram(const QString &path)
{
    // Room below the last text line for its letters' descenders.
    WmfWriter wmf(QRect(0, 0, 4800, 3200));
    wmf.pen(QColor(0, 0, 0), 20);
    wmf.brush(QColor(240, 240, 220));
    wmf.rectangle(QRect(1700, 1000, 1600, 800)); // modem
    wmf.brush(QColor(255, 255, 255));
    wmf.rectangle(QRect(1900, 1500, 400, 200)); // LINE socket
    wmf.rectangle(QRect(2700, 1500, 400, 200)); // PHONE socket
    wmf.brush(QColor(200, 200, 200));
    wmf.rectangle(QRect(200, 2300, 600, 500)); // wall jack
    wmf.rectangle(QRect(4000, 2300, 600, 500)); // handset
    wmf.pen(QColor(0, 120, 0), 40);
    // Starts halfway down the right edge of the wall jack (200 + 600 = 800, 2300 + 500 / 2 = 2550)
    // and ends at the middle of the LINE socket's bottom edge (1900 + 400 / 2 = 2100, 1500 + 200 =
    // 1700). The red cable is worked out the same way from the left edge of the handset to the
    // PHONE socket at 2900.
    wmf.line(QPoint(800, 2550), QPoint(2100, 1700));
    wmf.pen(QColor(150, 0, 0), 40);
    wmf.line(QPoint(4000, 2550), QPoint(2900, 1700));
    wmf.textColour(QColor(0, 0, 0));
    wmf.font(180, QStringLiteral("Arial"), 700);
    wmf.text(QPoint(200, 200), latin1("Modem cabling"));
    wmf.font(140);
    // One string labels both sockets. The spaces push PHONE over to the right-hand socket, so
    // another font or size would shift that word.
    wmf.text(QPoint(1950, 1150), latin1("LINE      PHONE"));
    wmf.text(QPoint(200, 2050), latin1("Wall jack"));
    wmf.text(QPoint(4000, 2050), latin1("Handset"));
    wmf.text(QPoint(1200, 2850), latin1("The wall line goes into LINE, never PHONE"));
    wmf.save(path);
}

// Shows which devices the UPS feeds and where its battery pack sits, for the Delta Freight note
// about the beeping unit.
void writeUpsDiagram(const QString &path)
{
    WmfWriter wmf(QRect(0, 0, 4800, 3200)); // room below the last line for its descenders
    wmf.pen(QColor(0, 0, 0), 20);
    wmf.brush(QColor(60, 60, 60));
    wmf.rectangle(QRect(500, 800, 1200, 1900)); // UPS
    wmf.brush(QColor(250, 200, 60));
    // Lies inside the UPS, from 650 to 1550 across and 1800 to 2500 down. That leaves 200 of the
    // casing below it, where the "Battery" caption goes at 2550.
    wmf.rectangle(QRect(650, 1800, 900, 700)); // battery pack
    wmf.brush(QColor(220, 235, 250));
    wmf.rectangle(QRect(3000, 700, 1400, 600));  // server
    wmf.rectangle(QRect(3000, 1600, 1400, 600)); // switch
    wmf.pen(QColor(200, 0, 0), 40);
    // Both supply lines leave the UPS at its right edge (500 + 1200 = 1700), 200 apart, and end at
    // the middle of each device's left edge: 700 + 600 / 2 = 1000 for the server and 1600 + 600 /
    // 2 = 1900 for the switch.
    wmf.line(QPoint(1700, 1100), QPoint(3000, 1000));
    wmf.line(QPoint(1700, 1300), QPoint(3000, 1900));
    wmf.textColour(QColor(0, 0, 0));
    wmf.font(180, QStringLiteral("Arial"), 700);
    wmf.text(QPoint(500, 200), latin1("Server cupboard UPS"));
    wmf.font(140);
    wmf.text(QPoint(700, 2550), latin1("Battery"));
    wmf.text(QPoint(3100, 900), latin1("Server"));
    wmf.text(QPoint(3100, 1800), latin1("Switch"));
    wmf.text(QPoint(500, 2850), latin1("Self test after every battery change"));
    wmf.save(path);
}

} // namespace

// Writes the pictures first and then the rows, so the files that the solutions mention are dealt
// with before any note is stored. The database must already have its `solutions` and `search`
// tables. Existing rows are not looked for, so this is meant to run once for a new database. No
// transaction is opened here; grouping the inserts is left to the caller.
void insertKnowledgeBase(Database &db, const QString &dir)
{
    // Only joins names to the directory: with dir "demo" the first path is "demo/toner.wmf". It
    // does not create the directory.
    const QDir folder(dir);
    writeTonerDiagram(folder.filePath(QStringLiteral("toner.wmf")));
    writeLabelCalibrationDiagram(folder.filePath(QStringLiteral("labelcal.wmf")));
    writeDriveMappingDiagram(folder.filePath(QStringLiteral("drivemap.wmf")));
    writeModemDiagram(folder.filePath(QStringLiteral("modem.wmf")));
    writeUpsDiagram(folder.filePath(QStringLiteral("ups.wmf")));

    // Read once, before the loop, so that all the notes count back from the same day even if
    // seeding runs past midnight.
    const QDate today = QDate::currentDate();
    // The values are bound by position and must stay in the order of the column list. Binding also
    // lets texts with apostrophes or quotation marks, such as "O'Neil's workstation", go in
    // without escaping. The date is stored as year-month-day text, which sorts in date order;
    // seeded on the 20th, a note with daysAgo 3 gets the 17th.
    for (const Note &n : Notes)
        db.execute(QStringLiteral("INSERT INTO solutions (Client_ID, Problem, Solution, Auth_Name, Auth_Date) "
                                  "VALUES (?, ?, ?, ?, ?)"),
                   {QString::fromLatin1(n.client), QString::fromUtf8(n.problem), QString::fromUtf8(n.solution),
                    QString::fromUtf8(n.author), today.addDays(-n.daysAgo).toString(Qt::ISODate)});
    // These three fields are read as Latin-1, unlike the note texts. For the plain ASCII words in
    // the table the result is the same, but an accented keyword in a UTF-8 source file would be
    // stored garbled.
    for (const Keyword &k : Keywords)
        db.execute(QStringLiteral("INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES (?, ?, ?)"),
                   {QString::fromLatin1(k.keyword), QString::fromLatin1(k.related), QString::fromLatin1(k.owner)});
}

} // namespace caselore::seed
