#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace caselore {

class Database;

// Creating and seeding working directories; shared by caselore-admin and the tests.
namespace seed {

struct Account {
    QString login;
    QString name;
    QString password; // as typed; only hashes reach the database
    int level = 0;
};

// A new working directory: the database with its schema and one-record tables,
// the SA employee, CASELORE.INI, CASELORE.MDA and logo.bmp. Refuses (3204) a
// directory that already holds a database. The directory is created if missing.
void initWorkingDirectory(const QString &dir, const QString &saPassword);

// Names every report the program makes in `Reports`, where it is not named yet.
void addReportNames(Database &db);

// Adds an employee with a Features record copied from `Default Features`.
void addEmployee(Database &db, const Account &account, int email = 1);

enum class Size { Small, Large };
using Progress = std::function<void(const QString &stage, qint64 done, qint64 total)>;

// Sample data a newcomer can explore; returns the accounts it created (passwords
// included, to be shown once). Large adds 100,000 knowledge-base entries and
// 200,000 incidents.
std::vector<Account> seedDemo(const QString &dir, Size size, const Progress &progress = {});

// Adds some months of incidents before today at every demo location, by every demo
// employee, for the reports to show (mostly closed; some of the last weeks' open).
void addIncidentHistory(const QString &dir, int months = 6);

// Adds `count` generated knowledge-base entries (for benchmarks and large demos).
void addGeneratedSolutions(Database &db, qint64 count, quint32 seedValue, const Progress &progress = {});

// A random password of letters and digits.
QString randomPassword(int length = 8);

// Writes a bitmap picture with a title; used for the logo and the client pictures.
bool writePicture(const QString &path, const QString &title, unsigned colour);

} // namespace seed
} // namespace caselore
