/*
 * Holds the one table that describes the sub-commands: name, handler function, synopsis, summary,
 * help, completion words, group and two device flags. The user-facing texts are built from it:
 * usage lines, per-command help, the command overview, the man page and the bash completion
 * script, so a changed row shows in each of them. UsageLines and Body are the shared pieces: the
 * first turns a synopsis into command lines, the second adds the device option to the help. The
 * text builders only return strings and keep no state; FindCommand and Commands hand out
 * references into the constant table.
 */
#include "cli/commandtable.h"

#include <array>

#include "cli/commands.h"

namespace myrk5::cli {

namespace {

// A table row holds a function that takes just the arguments, while FactoryTest also needs to know
// which of its tests is meant. These three wrappers supply that name. It has to stay the same as
// the name in the wrapper's row, or the command typed and the test run would differ.
int EraseLog(const QStringList& args) { return FactoryTest(QStringLiteral("erase-log"), args); }
int FillLog(const QStringList& args) { return FactoryTest(QStringLiteral("fill-log"), args); }
int Motion(const QStringList& args) { return FactoryTest(QStringLiteral("motion"), args); }

constexpr char kNoDevice[] =
    "  --device SERIAL|PATH   the device to use, by serial number or path as \"myrk5 devices\" lists\n"
    "                         them; without it the first attached device (real or on the virtual bus\n"
    "                         MYRK5_VHID_DIR) in the order ZELTA 5, ORVEX 5x, ORVEX 5, LUMEDA X\n";
// Continues the last option of kNoDevice, so it makes sense only right after it. The 25 leading
// spaces match the column where the text after "--device SERIAL|PATH" starts: 2 spaces, 20
// characters, 3 spaces.
constexpr char kNoDeviceWrites[] =
    "                         (with more than one attached, this command refuses to guess: exit 2)\n";

// Each element spells out Command because the array's type and length are deduced from the list; a
// new row needs no count changed. The last two values are usesDevice and writes: "info" has true,
// false and "set-clock" true, true. The words before the group are what the completion script
// offers, without --device, which BashCompletion adds. A help text must end in a newline, since
// more text is appended straight after it. Row order is the order in which the overview, the man
// page and the completion list show the commands.
const std::array kCommands = {
    Command {"devices", Devices, "", "list attached devices",
             "Lists every attached MYRK device, one per line, tab-separated: bus (hidapi or virtual),\n"
             "VID:PID, model, path, serial number (\"-\" when not read), and, for a device that cannot be\n"
             "opened or read, why (for instance \"cannot be opened: Permission denied\": install the udev\n"
             "rule 70-myrk5.rules and join the group plugdev, or close the program using the device).\n"
             "The serial number or the path is what --device of the other commands takes.\n"
             "Prints \"no devices attached\" on stderr when there is none; that is not an error.\n"
             "Exit status: 0, or 2 when arguments are given.\n",
             "", Group::General, false, false},
    Command {"info", Info, "", "model, build, radio version and serial of a device",
             "Identifies the first attached device and prints its model, firmware build, radio version and\n"
             "serial number, one \"name: value\" line each.\n"
             "Exit status: 0 done; 1 no device, removed or no answer; 2 arguments given.\n",
             "", Group::General, true, false},
    Command {"decode", Decode, "[--factory] [--format tsv|csv|json] FILE...", "print log files as the grid shows them",
             "Decodes .log files (8-byte entries) and prints one row per entry as the main window's grid\n"
             "shows it: idx, time, event, bad (the \"BAD\" mark), raw (the 8 bytes in decimal) and data.\n"
             "With more than one FILE a first column \"file\" names the file.\n"
             "  --factory              show the entries only the factory mode shows\n"
             "  --format tsv|csv|json  tab-separated with a header line (default), CSV with a header\n"
             "                         line, or one JSON object per line\n"
             "  --                     the arguments that follow are files\n"
             "Exit status: 0 done; 1 a file could not be read (the others are still printed) or the\n"
             "output could not be written; 2 usage error.\n",
             "--factory --format --", Group::General, false, false},
    Command {"download", Download, "--out FILE [--read-delay MS]", "download the device log into FILE",
             "Downloads the event log of the first attached ZELTA 5 or ORVEX device into FILE (.log: raw\n"
             "8-byte entries), with a progress bar on a terminal.\n"
             "  --out FILE        the log file to write\n"
             "  --read-delay MS   pause before each block request, 0 to 10000 ms (default 0; a slow\n"
             "                    device may need some)\n"
             "Every block arrives once and in order; a block that stays damaged is stored with its\n"
             "damaged entries marked, and the download goes on to the end of the log. Ctrl+C cancels:\n"
             "the file then holds the blocks received before, and the program says how many entries.\n"
             "Exit status: 0 clean download; 1 no device, removed or could not start; 2 usage error;\n"
             "3 \"Data Transfer FAULT, Please Try Downloading Again\" (damaged entries or no answer: the\n"
             "file holds what was received); 130 cancelled with Ctrl+C.\n",
             "--out --read-delay", Group::General, true, false},
    Command {"dock", DockCommand, "--archive DIR [--site FILE] [--set-clock] [--once] [--read-delay MS]",
             "download every attached device into an archive folder",
             "Watches for ZELTA 5 and ORVEX devices: every device attached, already or later, is\n"
             "identified and its log downloaded into DIR/SERIAL/ under the name the window proposes\n"
             "(\"Z5 SERIAL mm-dd-yy hh.nn.ssam.log\"), several devices at once, each once per attachment;\n"
             "its clock is read (the drift goes into the index). A device without a serial number goes\n"
             "into DIR/no-serial/NAME/ (NAME from its connection) and is told; two devices with one serial\n"
             "are both downloaded and told. A device unplugged during its download leaves a record marked\n"
             "partial and is downloaded again when it comes back. The index DIR/archive-index.sqlite\n"
             "records every download (when, serial, model, versions, entries, outcome, file); a log whose\n"
             "dock was ended before recording it is recorded from the file, as adopted, when the archive\n"
             "is next opened. One line per device as it ends, tab-separated: serial (\"-\" when none),\n"
             "model, entries (every one the log stores), blocks given up (stored with damaged entries\n"
             "marked), outcome (ok, damaged, partial, unplugged, no answer, not identified,\n"
             "cancelled, in use, ...), seconds, file, note. A device another program holds is told as\n"
             "\"in use\" and gets no record.\n"
             "  --archive DIR     the archive folder (made when missing; it must be writable, which is\n"
             "                    checked before anything is downloaded)\n"
             "  --site FILE       also send every record, with its log, to the site archive FILE's\n"
             "                    [Site] group names (Host, Port, Database, User, Password, Station; asked\n"
             "                    for when the file has no Password); while the server cannot be reached,\n"
             "                    docking goes on and \"waiting to send: N\" tells the records waiting\n"
             "  --set-clock       after the download, set the device clock to the computer's time and\n"
             "                    read it back\n"
             "  --once            serve the devices attached now (and with --site try sending what waits),\n"
             "                    then end (else until Ctrl+C)\n"
             "  --read-delay MS   pause before each block request, 0 to 10000 ms (default 0)\n"
             "Exit status: 0 every device downloaded whole (and its clock set, when asked); 1 the archive\n"
             "cannot be written, no device attached (--once), or a device gave no log; 2 usage error;\n"
             "3 every device gave a log, but not every one whole and clean (partial, damaged, clock not\n"
             "set); 130 Ctrl+C ended a download.\n",
             "--archive --site --set-clock --once --read-delay", Group::General, false, false},
    Command {"verify", Verify, "DIR|FILE...", "check that archived logs are the files their downloads wrote",
             "Hashes every file again (SHA-256) and compares it with the hash recorded in the archive index\n"
             "when it was downloaded (by \"myrk5 dock\", \"myrk5 download\" or the window's \"Download Log\").\n"
             "DIR is an archive folder: every file its records name and every .log file below it. FILE is a\n"
             "log file, checked in the archive holding it (the nearest folder at or above it with an\n"
             "archive-index.sqlite). One line per file, tab-separated: the verdict, then the file's path in\n"
             "the archive. Verdicts: ok (as downloaded), changed (its bytes differ from those recorded),\n"
             "no record (no download recorded a hash for it), missing (recorded, but the file is gone).\n"
             "A record from before hashes were kept is \"no record\": it proves nothing of the bytes. So\n"
             "is a log adopted (recorded from the file after its dock ended before recording it): its hash\n"
             "was taken from the file as found, not as the device gave it; a later change is \"changed\".\n"
             "The archive is only read, never changed, so a copy on read-only media can be checked.\n"
             "  --                the arguments that follow are files\n"
             "Exit status: 0 every file ok; 1 an archive cannot be read or a FILE is in none (why is told);\n"
             "2 usage error; 3 a file is not ok.\n",
             "--", Group::General, false, false},
    Command {"fleet", FleetCommand, "(--archive DIR | --site FILE) [--csv]", "the fleet table of an archive",
             "Prints the Dock window's fleet table, one row per device: serial, model, last download,\n"
             "outcome, downloads, entries, alarms since previous, last and lowest battery, unanswered roll\n"
             "calls and clock drift, tab-separated with a header line.\n"
             "  --archive DIR   the archive folder of this PC\n"
             "  --site FILE     the site archive of every station (the settings file's [Site] group); each\n"
             "                  row starts with the station of the device's latest download\n"
             "  --csv           CSV, with the log file (station:file for the site archive)\n"
             "Exit status: 0 done; 1 the archive or the server cannot be read; 2 usage error.\n",
             "--archive --site --csv", Group::General, false, false},
    Command {"stats", Stats,
             "[--format tsv|csv|json] [--factory] FILE...\n"
             "--site FILE [--serial S]... [--format tsv|csv|json] [--factory]\n"
             "--series battery|temperature [--format tsv|csv|json] [--factory] FILE",
             "one summary row per log file, or a battery or temperature series",
             "Reads log files the way the \"Charts\" window does and prints one summary row per file: file,\n"
             "entries, first, last, days, power_on, alarms, evac/rollcall/parcheck sent and acked,\n"
             "ack_median_s, ack_max_s, battery_min_v, battery_last_v, battery_low_first, heat_alarms,\n"
             "damaged. Rows marked \"BAD\" or without a real date count in entries and damaged only.\n"
             "  --format tsv|csv|json           output format (default tsv)\n"
             "  --factory                       read the log as the factory mode shows it\n"
             "  --series battery|temperature    print the readings of one FILE instead: time, code, value\n"
             "  --site FILE                     instead of files, each device's latest whole log on the site\n"
             "                                  archive (the settings file's [Site] group), fetched from the\n"
             "                                  server and checked against its download's SHA-256; file is\n"
             "                                  station:file; a device without a whole log is told and left out\n"
             "  --serial S                      with --site: this device only (repeatable)\n"
             "Exit status: 0 done; 1 a file could not be read (a log from the server not as its download\n"
             "recorded it is one), the server not reached or the output not written; 2 usage error.\n",
             "--format --factory --series --site --serial --", Group::General, false, false},
    Command {"print", Print, "--pdf OUT.pdf [--page-size A4|Letter] [--factory] FILE.log",
             "the printed log as a PDF file",
             "Lays out FILE.log as the \"Print Log\" button prints it and writes the pages to OUT.pdf.\n"
             "  --pdf OUT.pdf            the PDF file to write\n"
             "  --page-size A4|Letter    paper size (default A4)\n"
             "  --factory                include the entries only the factory mode shows\n"
             "Exit status: 0 done; 1 the log could not be read, is empty (\"Nothing in the log to\n"
             "print!\") or the PDF could not be written; 2 usage error.\n",
             "--pdf --page-size --factory", Group::General, false, false},
    Command {"incident", Incident,
             "(--archive DIR | --site FILE) [--serial S]... | FILE.log... --from TIME --to TIME --pdf OUT.pdf "
             "[--csv OUT.csv] "
             "[--page-size A4|Letter]",
             "a team's logs over a time span: time line, answers to radio messages, alarms",
             "Reviews what a team's logs show between two local times (TIME as YYYY-MM-DD HH:MM:SS). Each\n"
             "log's times are corrected by the clock offset the dock recorded at its download (device time\n"
             "minus how far the device was ahead); plain .log files have no offset known and keep their\n"
             "own clock. From an archive each device's log is the first whole download made after --to\n"
             "(else the latest whole one, else the latest with a log). Every evacuate, roll call and par\n"
             "check is matched to each wearer's acknowledgement, as \"myrk5 stats\" matches them; an answer\n"
             "after 10 minutes is answered late. Receipts of one kind within 60 seconds are one team\n"
             "message. The PDF holds the time line, the answers, the alarms raised and cleared, each log's\n"
             "file, download time, clock offset and SHA-256, and how to read them.\n"
             "  --archive DIR            the dock's archive folder\n"
             "  --site FILE              the site archive (the settings file's [Site] group): every\n"
             "                           station's records, chosen by the same rule; each log fetched from\n"
             "                           the server and checked against its download's SHA-256 (one that\n"
             "                           does not match is told and left out); the report names its station\n"
             "  --serial S               a device of the archive (repeatable; default every device)\n"
             "  --from TIME, --to TIME   the span, local time\n"
             "  --pdf OUT.pdf            the report to write\n"
             "  --csv OUT.csv            also the answers: message_time,message,serial,answer_time,seconds,\n"
             "                           one line per message and wearer (answer empty: no answer)\n"
             "  --page-size A4|Letter    paper size (default A4)\n"
             "Exit status: 0 done; 1 the archive or a log could not be read (the report is still written\n"
             "for the others) or an output could not be written; 2 usage error.\n",
             "--archive --site --serial --from --to --pdf --csv --page-size --", Group::General, false, false},
    Command {"config", Config, "", "alarm delay, clock and settings of a device",
             "Reads and prints the configuration of the first attached device:\n"
             "  alarm-delay: 25ms|125ms|250ms|500ms   clock: the device time\n"
             "  manual-activation: on|off   clock-notification: on|off   settings-bytes: hex\n"
             "Exit status: 0 done; 1 no device, removed or no answer; 2 arguments given.\n",
             "", Group::General, true, false},
    Command {"set-clock", SetClock, "[YYYY-MM-DDTHH:MM:SS]",
             "set the device clock to the computer's or the given local time",
             "Sets the device clock to the computer's local time, or to the given time (2016 to 2063),\n"
             "and prints the clock read back.\n"
             "Exit status: 0 done; 1 no device, removed or no answer; 2 usage error or time out of\n"
             "range (nothing sent); 3 the clock read back does not hold the time set.\n",
             "", Group::General, true, true},
    Command {"set-delay", SetDelay, "25|125|250|500", "set the alarm delay (ms)",
             "Sets the alarm delay to 25, 125, 250 or 500 ms (\"250ms\" is accepted too) and prints the\n"
             "delay read back.\n"
             "Exit status: 0 done; 1 no device, removed or no answer; 2 usage error; 3 the device\n"
             "reports another delay.\n",
             "25 125 250 500", Group::General, true, true},
    Command {"set-flags", SetFlags, "[--manual-activation on|off] [--clock-notification on|off]",
             "change the named settings, keep the others",
             "Reads the settings, changes only the named ones, writes them back and prints them as read\n"
             "back. At least one option is needed.\n"
             "  --manual-activation on|off    manual activation of the alarm\n"
             "  --clock-notification on|off   the device's clock notification\n"
             "Exit status: 0 done; 1 no device, removed or no answer; 2 usage error; 3 the settings\n"
             "read back differ from those written.\n",
             "--manual-activation --clock-notification", Group::General, true, true},
    Command {"reset-radio", ResetRadio, "", "radio factory reset (takes five seconds)",
             "Resets the device's radio to its factory state: two reports five seconds apart. The device\n"
             "reports nothing back, so the program can only say that both reports were sent.\n"
             "Exit status: 0 both sent; 1 no device or removed; 2 arguments given.\n",
             "", Group::General, true, true},
    Command {"erase-log", EraseLog, "--factory [--settings FILE]", "erase the device log",
             "Factory test: erases the device log, then reads the log's first block back to confirm it.\n"
             "Refused without --factory.\n"
             "  --factory         confirms the change to the device\n"
             "  --settings FILE   read EraseGuard (six hex digits) from FILE instead of the Factory.ini\n"
             "                    beside the program\n"
             "Exit status: 0 erased (read back); 1 no device, removed or no answer; 2 usage error, no\n"
             "--factory or a bad EraseGuard (nothing sent); 3 the log is still there (wrong EraseGuard?).\n",
             "--factory --settings", Group::FactoryTest, true, true},
    Command {"fill-log", FillLog, "--factory [--settings FILE]", "fill the device log with test entries",
             "Factory test: fills the device log with test entries, then reads the log's first block\n"
             "back: a filled log does not start with its end marker. Refused without --factory.\n"
             "  --factory         confirms the change to the device\n"
             "  --settings FILE   read EraseGuard from FILE instead of the Factory.ini beside the program\n"
             "Exit status: 0 filled (read back); 1 no device, removed or no answer; 2 usage error, no\n"
             "--factory or a bad EraseGuard (nothing sent); 3 the log reads back empty.\n",
             "--factory --settings", Group::FactoryTest, true, true},
    Command {"motion", Motion, "on|off --factory", "switch motion detection",
             "Factory test: switches the device's motion detection on or off. Refused without --factory.\n"
             "The device reports nothing back, so the program can only say that the report was sent.\n"
             "Exit status: 0 sent; 1 no device or removed; 2 usage error or no --factory.\n",
             "on off --factory", Group::FactoryTest, true, true},
    Command {"serials", Serials, "[--format tsv|csv|json] [--settings FILE]", "every recorded device",
             "Prints every row of the serial database table zl5ov5x in the browser's order (by id), with\n"
             "its ten columns: id, order_number, serial_number, mfg_date, paid, paid_date, last_updated,\n"
             "last_updated_by, build_number, radio_version. No device is used. Database settings come from\n"
             "the Factory.ini beside the program or --settings FILE; the password is never printed.\n"
             "  --format tsv|csv|json   output format (default tsv); times as YYYY-MM-DD HH:MM:SS,\n"
             "                          NULL as an empty field\n"
             "  --settings FILE         the factory settings file to read\n"
             "Exit status: 0 done; 1 database error; 2 usage error.\n",
             "--format --settings", Group::Database, false, false},
    Command {"init", Init,
             "--order ORDER --serial SERIAL [--ov5x] [--keep-log] [--keep-clock] [--test-memory] [--settings FILE]",
             "record and initialise an attached device",
             "Does what the Initialization Wizard's Go does for the first attached ZELTA 5 or ORVEX\n"
             "device: records ORDER and SERIAL in the serial database with the device's build number\n"
             "and radio version, writes the options and the serial into the device and reads it back.\n"
             "  --order ORDER     the order number (not empty)\n"
             "  --serial SERIAL   8 or 9 characters\n"
             "  --ov5x            the device is an ORVEX 5x\n"
             "  --keep-log        do not erase the device log\n"
             "  --keep-clock      do not set the device clock\n"
             "  --test-memory     write the test memory instead of the identity memory\n"
             "  --settings FILE   the factory settings file to read\n"
             "Exit status: 0 the serial reads back; 1 no device, removed or database error; 2 usage\n"
             "error; 3 read-back differs or missing; 4 the serial is recorded already (nothing written).\n",
             "--order --serial --ov5x --keep-log --keep-clock --test-memory --settings", Group::Database, true, true},
};

// The help text with the device option, for the commands that use a device.
QString Body(const Command& c)
{
    // The table's texts are read as Latin-1, one byte to one character. Keep them plain ASCII: a
    // character stored as several UTF-8 bytes would come out as several wrong ones.
    QString s = QLatin1String(c.help);
    // The flags give three results. "decode" uses no device and keeps its help as it is;
    // "download" gets the three --device lines; "set-delay" gets those and the line about refusing
    // to guess.
    if (c.usesDevice) {
        s += QLatin1String(kNoDevice);
        // Tested only inside the device branch, so a row with writes set but usesDevice clear
        // would get no note. The note continues the --device lines and could not stand without
        // them.
        if (c.writes)
            s += QLatin1String(kNoDeviceWrites);
    }
    return s;
}

// Makes plain text fit for a man page by escaping the two characters troff would change. It works
// on its own copy of the string. A line that starts with a period or an apostrophe is not handled,
// and troff would take it as a request, so no help text may start a line with either. Text that
// already holds troff escapes must not pass through here: \fB would be printed as written instead
// of switching the font.
QString Escape(QString s)
{
    // Backslashes go first. In the other order the backslash put before each hyphen would be
    // escaped in its turn, and "--csv" would end as "\e-\e-csv" instead of "\-\-csv".
    s.replace(u'\\', QLatin1String("\\e"));
    // troff may set a bare hyphen as a typographic one, while \- gives the minus sign that a shell
    // accepts, so options copied from the page still work.
    s.replace(u'-', QLatin1String("\\-"));
    return s;
}

} // namespace

// The span refers to the table itself, which lives as long as the program, so callers may keep it
// or pointers into it.
std::span<const Command> Commands() { return kCommands; }

// Gives one complete command line per form of the synopsis, without the "usage: " label, so that
// UsageText can indent the lines and ManPage can make a tag of each. For "stats" that is three
// lines, all starting with "myrk5 stats".
QStringList UsageLines(const Command& c)
{
    QStringList lines;
    // A newline in a synopsis separates forms; it is not a way to wrap a long one. "incident" is
    // written as several literals without a newline between them and so stays one form. An empty
    // synopsis splits into one empty string, not into none, so "devices" still gets its line. The
    // split strings own their text, so the loop does not depend on the temporary they were cut
    // from.
    for (const QString& form : QString::fromLatin1(c.synopsis).split(u'\n')) {
        QString s = QStringLiteral("myrk5 ") + QLatin1String(c.name);
        // Skipping the empty form avoids a stray trailing space: "devices" gives exactly "myrk5
        // devices".
        if (!form.isEmpty())
            s += u' ' + form;
        // Added to each form from the flag, so synopses must not name --device themselves or it
        // would appear twice. "info" becomes "myrk5 info [--device SERIAL|PATH]".
        if (c.usesDevice)
            s += QStringLiteral(" [--device SERIAL|PATH]");
        lines << s;
    }
    return lines;
}

QString UsageText(const Command& c)
{
    // The seven spaces in the separator are the width of "usage: ", which puts the second and
    // third forms of "stats" exactly under the first. The final newline lets CommandHelp add the
    // summary on a line of its own.
    return QStringLiteral("usage: ") + UsageLines(c).join(QStringLiteral("\n       ")) + u'\n';
}

// Looks for an exact, case-sensitive match, so neither "Decode" nor a shortened "dec" is found.
// The result points into the table: it stays valid for the whole run, must not be deleted, and is
// the same pointer for the same name each time, which matters because CommandLine's default
// comparison compares its command by address.
const Command* FindCommand(const QString& name)
{
    // The loop variable has to be a reference; the address of a copy would be dangling as soon as
    // the function returned. The first match wins, so a second row with the same name could never
    // be reached.
    for (const Command& c : kCommands)
        if (name == QLatin1String(c.name))
            return &c;
    // A normal answer for a word that is no command, so callers have to test for it. "help" and
    // "--version" end here too, as they have no row in the table.
    return nullptr;
}

// Builds the general help from a fixed frame, the table's rows sorted into three groups, and the
// exit status list. The order of the statements is the order on the screen, since each one appends
// to the same string.
QString OverviewHelp()
{
    QString s =
        QStringLiteral("usage: myrk5 COMMAND [options]\n"
                       "       myrk5 help COMMAND | --help | --version\n"
                       "Reads, downloads and configures MYRK personal alarm devices (ZELTA 5, ORVEX 5, ORVEX 5x,\n"
                       "LUMEDA X) and decodes their .log files.\n\ncommands:\n");
    // Appends to the string of the enclosing function through the captured reference. A row
    // appears only if list is called for its group, so a new Group value needs its own heading and
    // call below, or its commands would be missing from the overview.
    const auto list = [&](Group group) {
        // The width of -12 pads the name on the right. "reset-radio" with 11 characters gets one
        // space of padding, and the format's own space follows, so summaries start in one column;
        // a name longer than 12 would push its summary to the right.
        for (const Command& c : kCommands)
            if (c.group == group)
                s += QStringLiteral("  %1 %2\n").arg(QLatin1String(c.name), -12).arg(QLatin1String(c.summary));
    };
    // No heading of its own: the "commands:" line that ends the opening text serves this group,
    // while the two groups after it each bring one that tells what they need.
    list(Group::General);
    s += QStringLiteral("factory test commands (need --factory):\n");
    list(Group::FactoryTest);
    s += QStringLiteral("serial database commands (need the database settings of a Factory.ini):\n");
    list(Group::Database);
    s += QStringLiteral(
        "\n\"myrk5 help COMMAND\" describes a command, its options and output. Every command that uses\n"
        "a device takes --device SERIAL|PATH (see \"myrk5 devices\").\n"
        "Environment: MYRK5_VHID_DIR=DIR also finds the simulated devices of the virtual HID bus in DIR.\n"
        "Exit status:\n");
    // The codes and meanings come from the same list that ManPage walks, so the overview and the
    // man page cannot disagree about them.
    for (const ExitStatus& e : kExitStatus)
        s += QStringLiteral("  %1  %2\n").arg(e.code).arg(QLatin1String(e.meaning));
    return s;
}

QString CommandHelp(const Command& c)
{
    // The summary is stored without a newline, so two are added here: one ends its line and one
    // leaves the blank line before the help body.
    QString s = UsageText(c) + QLatin1String(c.summary) + QStringLiteral("\n\n");
    return s + Body(c);
}

// Writes the whole page as troff source. Text from the table goes through Escape, while the fixed
// parts carry their escapes and font changes already and are appended as they are. Each request
// such as .SH or .TP must begin a line, so every piece added has to end in a newline.
QString ManPage()
{
    // MYRK5_VERSION is joined to the literals around it at compile time, so it has to be a macro
    // that expands to a string literal; a variable would not compile here. The empty quoted field
    // before it in .TH is the date, so the text does not depend on the day it is generated.
    QString s = QStringLiteral(
        ".TH MYRK5 1 \"\" \"myrk5 " MYRK5_VERSION "\" \"User Commands\"\n"
        ".SH NAME\nmyrk5 \\- read, download and configure MYRK personal alarm devices\n"
        ".SH SYNOPSIS\n.B myrk5\n.I command\n[\\fIoptions\\fR]\n.br\n.B myrk5 help\n.I command\n.br\n"
        ".B myrk5\n\\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n"
        ".SH DESCRIPTION\n"
        ".B myrk5\nis the command-line companion of HIDMyrk5Config. It lists attached ZELTA 5, ORVEX 5,\n"
        "ORVEX 5x and LUMEDA X devices, downloads their event log into .log files, decodes, summarises\n"
        "and prints log files, and reads or changes the device configuration.\n"
        "Device commands use the device --device names (a serial number or a path, as \"myrk5 devices\"\n"
        "lists them), else the first attached one; with several attached, a command that changes a\n"
        "device refuses to guess.\n"
        ".SH COMMANDS\n");
    // After its tags, each command's help is put between .nf and .fi, because troff would
    // otherwise refill the lines and lose the option columns. The .fi takes effect only at the
    // start of a line and so relies on Body ending in a newline; without it the rest of the page
    // would stay unfilled.
    for (const Command& c : kCommands) {
        // A second form of the command is a further tag of the same entry.
        QString tag = QStringLiteral(".TP\n");
        // For "stats" this writes .TP before the first form and .TQ before the other two, so three
        // tags share one description. A second .TP would start a new entry and leave the form
        // before it without text.
        for (const QString& line : UsageLines(c)) {
            // A .B request reaches to the end of its line, so each form has to be a single line,
            // which UsageLines ensures by splitting at the newlines. The fixed ".B " stays outside
            // Escape, which is meant for the text only.
            s += tag + QStringLiteral(".B ") + Escape(line) + u'\n';
            tag = QStringLiteral(".TQ\n");
        }
        // Option lines keep their layout.
        s += QStringLiteral(".nf\n") + Escape(Body(c)) + QStringLiteral(".fi\n");
    }
    s += QStringLiteral(".SH ENVIRONMENT\n.TP\n.B MYRK5_VHID_DIR\n"
                        "A folder of the virtual HID bus: every socket in it served by\n.BR myrk5\\-devsim\n"
                        "is an attached device.\n"
                        ".SH EXIT STATUS\n");
    // The code is filled in before the meaning is joined on, so a percent sign in a meaning is
    // never taken for a placeholder. Only the meaning needs escaping, as the rest of the entry is
    // already troff.
    for (const ExitStatus& e : kExitStatus)
        s += QStringLiteral(".TP\n.B %1\n").arg(e.code) + Escape(QLatin1String(e.meaning)) + u'\n';
    s += QStringLiteral(".SH FILES\n.TP\n.I Factory.ini\nBeside the program: factory settings, read by "
                        "\\fBerase\\-log\\fR and \\fBfill\\-log\\fR for EraseGuard.\n"
                        ".TP\n.I /usr/share/doc/myrk5/Myrk5Manual.pdf\nThe user manual.\n"
                        ".TP\n.I /lib/udev/rules.d/70\\-myrk5.rules\n"
                        "Lets the logged-in user open the devices.\n"
                        ".SH SEE ALSO\n.BR HIDMyrk5Config ,\n.BR myrk5\\-devsim \\-\\-help,\n.BR udev (7)\n");
    return s;
}

// Returns a bash script whose command names and option lists come from the table. The values
// offered after --format, --page-size, --series and the two on/off options are written out in the
// script itself, so a new value for one of them has to be added there as well as in the help
// texts.
QString BashCompletion()
{
    // names becomes the space-separated word list for the first argument. cases collects one
    // branch of a shell case statement per command, which sets the opts variable for it.
    QString names, cases;
    for (const Command& c : kCommands) {
        names += QLatin1String(c.name) + u' ';
        QString options = QLatin1String(c.options);
        // Trimming removes the leading space when --device is the only option: "info" gives
        // "--device", and "download" gives "--out --read-delay --device".
        if (c.usesDevice)
            options = (options + QStringLiteral(" --device")).trimmed();
        // A command without options gets no branch, so opts keeps the empty value it starts with
        // and only file names are offered. "devices" is such a command.
        if (!options.isEmpty())
            cases += QStringLiteral("    %1) opts=\"%2\" ;;\n").arg(QLatin1String(c.name), options);
    }
    // "help" is not in the table and is added by hand. No space is needed before it, since each
    // name above was added with one after it.
    names += QStringLiteral("help");
    // The order of the tests in the script matters. The first word completes to a command; then a
    // value expected by the previous word is offered, before the command's own options are
    // considered. After "help" only command names follow. A word starting with a hyphen gets
    // options alone, any other gets the option words and file names, which is how "set-delay" can
    // offer 25 or 500. Both placeholders are filled in one call, so text inserted for the first is
    // not searched for the second.
    return QStringLiteral(
               "# bash completion for myrk5\n"
               "_myrk5()\n{\n"
               "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} opts=\n"
               "  local commands=\"%1\"\n"
               "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
               "    COMPREPLY=($(compgen -W \"$commands --help --version\" -- \"$cur\")); return\n"
               "  fi\n"
               "  case $prev in\n"
               "    --format) COMPREPLY=($(compgen -W \"tsv csv json\" -- \"$cur\")); return ;;\n"
               "    --page-size) COMPREPLY=($(compgen -W \"A4 Letter\" -- \"$cur\")); return ;;\n"
               "    --series) COMPREPLY=($(compgen -W \"battery temperature\" -- \"$cur\")); return ;;\n"
               "    --manual-activation|--clock-notification) COMPREPLY=($(compgen -W \"on off\" -- \"$cur\")); return "
               ";;\n"
               "    --read-delay) return ;;\n"
               "    --archive) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
               "  esac\n"
               "  case ${COMP_WORDS[1]} in\n"
               "    help) [ \"$COMP_CWORD\" -eq 2 ] && COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\")); return ;;\n"
               "%2"
               "  esac\n"
               "  if [[ $cur == -* ]]; then\n"
               "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
               "  else\n"
               "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\") $(compgen -f -- \"$cur\"))\n"
               "  fi\n"
               "}\n"
               "complete -o filenames -F _myrk5 myrk5\n")
        .arg(names, cases);
}

} // namespace myrk5::cli
