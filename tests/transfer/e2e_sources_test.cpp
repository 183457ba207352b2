// iPhone and iTunes backup sources, the SMS prompt, cancel and repeated
// jobs, end to end in the virtual lab with the headless driver. Each test
// checks the driver's report against what the destination phone holds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <QJsonDocument>
#include <QProcess>
#include <QThread>

#include "lab_session.h"

namespace {

QJsonObject kindReport(const QJsonObject& report, const char* kind) {
    return report.value("kinds").toObject().value(kind).toObject();
}

QString outcomeOf(const QJsonObject& report, const char* kind) {
    return kindReport(report, kind).value("outcome").toString();
}

TEST(IphoneToAndroid, OldRelayGivesEverythingTheIphoneAllows) {
    LabSession lab({"--android", "2", "--seed", "3"});
    ASSERT_TRUE(lab.ready()) << lab.startError().toStdString();
    ASSERT_TRUE(lab.startIphone("relay=ios7,ios=7,count=12"));
    ProgramRun run;
    const QJsonObject report =
        lab.transfer({"--from", "iphone:0", "--to", lab.androidPhone(1), "--kinds",
                      "contacts,sms,calendar,photos,videos,music"},
                     &run);
    ASSERT_FALSE(report.isEmpty()) << run.out.toStdString() << run.err.toStdString();
    for (const char* kind : {"contacts", "sms", "calendar", "photos", "videos", "music"})
        EXPECT_EQ(outcomeOf(report, kind), "success")
            << kind << ": " << kindReport(report, kind).value("text").toString().toStdString();
    EXPECT_TRUE(report.value("success").toBool());
    EXPECT_EQ(run.exitCode, 0);

    // What arrived is what the iPhone holds, byte for byte for files.
    const QJsonObject destination = lab.dump(1);
    EXPECT_EQ(destination.value("contacts").toArray().size(),
              kindReport(report, "contacts").value("copied").toInt());
    EXPECT_GT(destination.value("messages").toArray().size(), 0);
    EXPECT_EQ(destination.value("messages").toArray().size(),
              kindReport(report, "sms").value("copied").toInt());
    EXPECT_EQ(allFiles(destination), folderContents(lab.iphoneRoot(), kIphoneMediaFiles));
}

class BackupToAndroid : public ::testing::TestWithParam<QStringList> {};

TEST_P(BackupToAndroid, EveryKindOfTheBackupArrives) {
    LabSession lab({"--android", "2", "--seed", "5"});
    ASSERT_TRUE(lab.ready()) << lab.startError().toStdString();
    ASSERT_TRUE(lab.makeBackup(GetParam() + QStringList{"--seed", "9", "--count", "12"}));
    ProgramRun run;
    const QJsonObject report = lab.transfer({"--from", "backup:0", "--to", lab.androidPhone(1),
                                             "--backup-dir", lab.backupDir(), "--kinds",
                                             "contacts,sms,calllogs,calendar,photos,videos,music"},
                                            &run);
    ASSERT_FALSE(report.isEmpty()) << run.out.toStdString() << run.err.toStdString();
    for (const char* kind :
         {"contacts", "sms", "calllogs", "calendar", "photos", "videos", "music"})
        EXPECT_EQ(outcomeOf(report, kind), "success")
            << kind << ": " << kindReport(report, kind).value("text").toString().toStdString();
    EXPECT_EQ(run.exitCode, 0);
    const QJsonObject destination = lab.dump(1);
    EXPECT_EQ(destination.value("calls").toArray().size(),
              kindReport(report, "calllogs").value("copied").toInt());
    EXPECT_GT(destination.value("calls").toArray().size(), 0);
    EXPECT_EQ(destination.value("calendar").toArray().size(),
              kindReport(report, "calendar").value("copied").toInt());
    EXPECT_EQ(allFiles(destination).size(),
              kindReport(report, "photos").value("copied").toInt() +
                  kindReport(report, "videos").value("copied").toInt() +
                  kindReport(report, "music").value("copied").toInt());
}

INSTANTIATE_TEST_SUITE_P(Manifests, BackupToAndroid,
                         ::testing::Values(QStringList{"--format", "db", "--ios", "14"},
                                           QStringList{"--format", "mbdb", "--ios", "9"}),
                         [](const auto& param_info) {
                             return param_info.param.at(1) == "db" ? std::string("ManifestDb")
                                                                   : std::string("ManifestMbdb");
                         });

// A message whose text holds a NUL byte arrives whole from a backup, the NUL
// replaced, and the report says so.
TEST(BackupToAndroid, AMessageWithANulByteArrivesWholeAndIsCountedAsChanged) {
    LabSession lab({"--android", "2", "--seed", "5"});
    ASSERT_TRUE(lab.ready()) << lab.startError().toStdString();
    ASSERT_TRUE(lab.makeBackup({"--format", "db", "--ios", "14", "--seed", "9", "--count", "4"}));
    const QString smsId = QString::fromLatin1(
        QCryptographicHash::hash("HomeDomain-Library/SMS/sms.db", QCryptographicHash::Sha1)
            .toHex());
    QDirIterator it(lab.backupDir(), {smsId}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext());
    const QByteArray smsDb = it.next().toUtf8();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(smsDb.constData(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    sqlite3_stmt* update = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "UPDATE message SET text = ? WHERE ROWID = (SELECT MIN(ROWID) "
                                 "FROM message WHERE length(text) > 0)",
                                 -1, &update, nullptr),
              SQLITE_OK);
    const std::string body("before\0after", 12);
    sqlite3_bind_text(update, 1, body.data(), int(body.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_finalize(update);
    sqlite3_close(db);

    ProgramRun run;
    const QJsonObject report = lab.transfer({"--from", "backup:0", "--to", lab.androidPhone(1),
                                             "--backup-dir", lab.backupDir(), "--kinds", "sms"},
                                            &run);
    ASSERT_FALSE(report.isEmpty()) << run.out.toStdString() << run.err.toStdString();
    const QJsonObject sms = kindReport(report, "sms");
    EXPECT_EQ(sms.value("outcome").toString(), "success")
        << sms.value("text").toString().toStdString();
    EXPECT_EQ(sms.value("changed").toInt(), 1);
    EXPECT_EQ(sms.value("text").toString(), "Success (1 text held a NUL byte, replaced)");
    QStringList bodies;
    for (const QJsonValue& m : lab.dump(1).value("messages").toArray())
        bodies << m.toObject().value("body").toString();
    EXPECT_TRUE(bodies.contains(QString::fromUtf8("before\xEF\xBF\xBD"
                                                  "after")))
        << bodies.join(" | ").toStdString();
}

// A backup is a folder anyone could have planted: a media file that is a
// link to a private file of the user never reaches the phone.
TEST(HostileBackup, ALinkedMediaFileIsRefusedAndCountedAsFailed) {
    LabSession lab({"--android", "2", "--seed", "5"});
    ASSERT_TRUE(lab.ready()) << lab.startError().toStdString();
    ASSERT_TRUE(lab.makeBackup({"--format", "db", "--ios", "14", "--seed", "9", "--count", "4"}));
    const QString secret = lab.dir() + "/id_ed25519";
    QFile key(secret);
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("-----BEGIN OPENSSH PRIVATE KEY-----\n");
    key.close();
    // Every photo of the backup (JPEG files under its hashed folders)
    // becomes a link to the key.
    int planted = 0;
    QDirIterator it(lab.backupDir(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || !f.read(2).startsWith("\xff\xd8"))
            continue;
        f.close();
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::link(secret, path));
        ++planted;
    }
    ASSERT_GT(planted, 0);

    ProgramRun run;
    const QJsonObject report = lab.transfer({"--from", "backup:0", "--to", lab.androidPhone(1),
                                             "--backup-dir", lab.backupDir(), "--kinds", "photos"},
                                            &run);
    ASSERT_FALSE(report.isEmpty()) << run.out.toStdString() << run.err.toStdString();
    const QJsonObject photos = kindReport(report, "photos");
    EXPECT_GT(photos.value("offered").toInt(), 0);
    EXPECT_EQ(photos.value("failed").toInt(), photos.value("offered").toInt());
    EXPECT_EQ(photos.value("copied").toInt(), 0);
    EXPECT_EQ(photos.value("reason").toString(), "unsafe_file");
    EXPECT_EQ(run.exitCode, 1);
    for (const QString& file : allFiles(lab.dump(1)))
        EXPECT_FALSE(file.contains(QString::number(key.size()) + " ")) << file.toStdString();
}

// A manifest that cannot be read is no empty backup, and a backup that was
// never finished is not reported as a whole copy.
TEST(HostileBackup, AnUnreadableManifestOrAnUnfinishedBackupIsNeverASuccess) {
    LabSession lab({"--android", "2", "--seed", "5"});
    ASSERT_TRUE(lab.ready()) << lab.startError().toStdString();
    ASSERT_TRUE(lab.makeBackup({"--format", "db", "--ios", "14", "--seed", "9", "--count", "3"}));
    QDirIterator manifests(lab.backupDir(), {"Manifest.db"}, QDir::Files,
                           QDirIterator::Subdirectories);
    ASSERT_TRUE(manifests.hasNext());
    QFile manifest(manifests.next());
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
    manifest.write(QByteArray(4096, '\x5a'));
    manifest.close();
    ProgramRun run;
    QJsonObject report =
        lab.transfer({"--from", "backup:0", "--to", lab.androidPhone(1), "--backup-dir",
                      lab.backupDir(), "--kinds", "contacts,photos,videos,music"},
                     &run);
    ASSERT_FALSE(report.isEmpty()) << run.out.toStdString() << run.err.toStdString();
    for (const char* kind : {"contacts", "photos", "videos", "music"})
        EXPECT_EQ(outcomeOf(report, kind), "failed") << kind;
    EXPECT_EQ(run.exitCode, 1);

    const QString unfinished = lab.dir() + "/unfinished";
    QDir().mkpath(unfinished);
    ASSERT_EQ(
        lab.run("kestrova-backupfixture", {"--format", "db", "--ios", "14", "--seed", "9",
                                           "--count", "3", "--incomplete", "--out", unfinished})
            .exitCode,
        0);
    report = lab.transfer({"--from", "backup:0", "--to", lab.androidPhone(1), "--backup-dir",
                           unfinished, "--kinds", "contacts,photos"},
                          &run);
    ASSERT_FALSE(report.isEmpty()) << run.out.toStdString() << run.err.toStdString();
    for (const char* kind : {"contacts", "photos"}) {
        EXPECT_NE(outcomeOf(report, kind), "success") << kind;
        EXPECT_EQ(kindReport(report, kind).value("reason").toString(), "backup_incomplete");
    }
    EXPECT_EQ(run.exitCode, 1);
}

TEST(SmsPrompt, NeverAcceptedSkipsTheMessagesAndSaysSo) {
    LabSession lab({"--android", "2", "--seed", "6", "--scenario", "sms-never"});
    ASSERT_TRUE(lab.ready()) << lab.startError().toStdString();
    ASSERT_EQ(lab.lab("fill", {"--phone", "0", "--records", "8"}).exitCode, 0);
    ProgramRun run;
    // phone 1 runs Android 10 or later, so it asks its user; the user never answers.
    const QJsonObject report =
        lab.transfer({"--from", lab.androidPhone(0), "--to", lab.androidPhone(1), "--kinds",
                      "sms,contacts", "--fast-sms-countdown"},
                     &run);
    ASSERT_FALSE(report.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(outcomeOf(report, "sms"), "skipped");
    EXPECT_EQ(kindReport(report, "sms").value("reason").toString(), "sms_prompt_not_accepted");
    EXPECT_EQ(kindReport(report, "sms").value("text").toString(),
              "Skipped: not accepted on the phone");
    EXPECT_EQ(outcomeOf(report, "contacts"), "success");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(lab.dump(1).value("messages").toArray().isEmpty());
}

TEST(Cancel, StopsTheKindInHandAndLeavesNoPartialFile) {
    LabSession lab({"--android", "2", "--seed", "8"});
    ASSERT_TRUE(lab.ready()) << lab.startError().toStdString();
    ASSERT_EQ(lab.lab("fill", {"--phone", "0", "--records", "5", "--videos", "6", "--video-size",
                               "30000000"})
                  .exitCode,
              0);
    auto driver = lab.start("kestrova-transfer",
                            {"--from", lab.androidPhone(0), "--to", lab.androidPhone(1), "--all"});
    QString out;
    for (int i = 0; i < 1200 && !out.contains("progress videos 2/"); ++i) {
        driver->waitForReadyRead(100);
        out += QString::fromUtf8(driver->readAllStandardOutput());
    }
    ASSERT_TRUE(out.contains("progress videos")) << out.toStdString();
    driver->terminate(); // SIGTERM: cancel as the progress window does
    ASSERT_TRUE(waitForExit(*driver, 120000));
    out += QString::fromUtf8(driver->readAllStandardOutput());
    const QStringList lines = out.trimmed().split('\n');
    const QJsonObject report = QJsonDocument::fromJson(lines.last().toUtf8()).object();
    ASSERT_FALSE(report.isEmpty()) << out.toStdString();
    EXPECT_EQ(outcomeOf(report, "contacts"), "success");
    EXPECT_EQ(outcomeOf(report, "videos"), "cancelled");
    EXPECT_EQ(outcomeOf(report, "music"), "cancelled"); // never started
    EXPECT_EQ(outcomeOf(report, "apps"), "cancelled");
    EXPECT_NE(driver->exitCode(), 0);

    // Whatever video arrived is whole; nothing half-written stays.
    const QJsonObject source = lab.dump(0);
    const QStringList sourceVideos = fileContents(source, "video");
    for (const QString& file : allFiles(lab.dump(1))) {
        if (file.contains(".mp4")) {
            EXPECT_TRUE(sourceVideos.contains(file)) << file.toStdString();
        }
    }
}

// A phone pulled out in the middle of the videos: the job ends, and the
// report says what arrived and why the rest did not.
class Unplugged : public ::testing::TestWithParam<int> {};

TEST_P(Unplugged, MidCopyTheJobEndsAndTellsWhatArrived) {
    const int unplugged = GetParam(); // 0 = the source, 1 = the destination
    LabSession lab({"--android", "2", "--seed", "12"});
    ASSERT_TRUE(lab.ready()) << lab.startError().toStdString();
    ASSERT_EQ(lab.lab("fill", {"--phone", "0", "--records", "5", "--videos", "6", "--video-size",
                               "30000000"})
                  .exitCode,
              0);
    // Each video waits on the destination for a moment, so the copy is still
    // in the videos when the phone goes, however fast the machine.
    ASSERT_TRUE(lab.agentFaults(1, {"stall=2", "only=write_videofile"}));
    auto driver =
        lab.start("kestrova-transfer", {"--from", lab.androidPhone(0), "--to", lab.androidPhone(1),
                                        "--kinds", "contacts,videos,music", "--wait", "5"});
    QString out;
    for (int i = 0; i < 1200 && !out.contains("progress videos 2/"); ++i) {
        driver->waitForReadyRead(100);
        out += QString::fromUtf8(driver->readAllStandardOutput());
    }
    ASSERT_TRUE(out.contains("progress videos")) << out.toStdString();
    ASSERT_EQ(lab.lab("unplug", {"--phone", QString::number(unplugged)}).exitCode, 0);
    ASSERT_TRUE(waitForExit(*driver, 300000));
    out += QString::fromUtf8(driver->readAllStandardOutput());
    const QStringList lines = out.trimmed().split('\n');
    const QJsonObject report = QJsonDocument::fromJson(lines.last().toUtf8()).object();
    ASSERT_FALSE(report.isEmpty()) << out.toStdString();
    EXPECT_EQ(outcomeOf(report, "contacts"), "success");
    const QJsonObject videos = kindReport(report, "videos");
    EXPECT_NE(videos.value("outcome").toString(), "success");
    EXPECT_LT(videos.value("copied").toInt(), 6);
    EXPECT_EQ(videos.value("reason").toString(),
              unplugged == 0 ? "source_gone" : "destination_gone");
    EXPECT_NE(outcomeOf(report, "music"), "success");
    EXPECT_NE(driver->exitCode(), 0);
    EXPECT_FALSE(report.value("success").toBool());

    // The destination holds whole videos only, as many as the report says.
    const QStringList sourceVideos = fileContents(lab.dump(0), "video");
    int whole = 0;
    for (const QString& file : fileContents(lab.dump(1), "video")) {
        EXPECT_TRUE(sourceVideos.contains(file)) << file.toStdString();
        ++whole;
    }
    EXPECT_EQ(whole, videos.value("copied").toInt());
}

INSTANTIATE_TEST_SUITE_P(Phones, Unplugged, ::testing::Values(0, 1), [](const auto& param_info) {
    return param_info.param == 0 ? std::string("Source") : std::string("Destination");
});

TEST(RepeatedJob, KeepingDuplicatesCopiesEverythingAgain) {
    // --duplicates keep asks for the copy a job made before it could tell
    // what the destination holds: everything again. Files are never
    // overwritten; the second copy gets a free name.
    LabSession lab({"--android", "2", "--seed", "10"});
    ASSERT_TRUE(lab.ready()) << lab.startError().toStdString();
    ASSERT_EQ(lab.lab("fill", {"--phone", "1", "--records", "4"}).exitCode, 0);
    const QStringList job = {"--from",  lab.androidPhone(1), "--to", lab.androidPhone(0),
                             "--kinds", "contacts,photos"};
    ASSERT_TRUE(lab.transfer(job).value("success").toBool());
    const QJsonObject again = lab.transfer(job + QStringList{"--duplicates", "keep"});
    ASSERT_TRUE(again.value("success").toBool());
    EXPECT_EQ(kindReport(again, "contacts").value("already").toInt(), 0);
    const QJsonObject source = lab.dump(1);
    const QJsonObject destination = lab.dump(0);
    EXPECT_EQ(destination.value("contacts").toArray().size(),
              2 * source.value("contacts").toArray().size());
    EXPECT_EQ(fileContents(destination, "photo").size(), 2 * fileContents(source, "photo").size());
}

} // namespace

namespace {

// Phone to phone, apps: the user's apps arrive; the phone's own (system)
// apps and this program's agent are not offered at all.
TEST(AndroidToAndroid, OnlyTheUsersOwnAppsAreOffered) {
    LabSession lab({"--android", "2", "--scenario", "modern"});
    ASSERT_TRUE(lab.ready()) << lab.startError().toStdString();
    ASSERT_EQ(lab.lab("fill", {"--phone", "0", "--records", "0", "--photos", "0", "--videos", "0",
                               "--music", "0", "--apps", "2"})
                  .exitCode,
              0);
    const QString apps = lab.phoneDir(0) + "/data/app";
    QStringList users = QDir(apps).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(users.size(), 2);
    // A system app: the same kind of package, marked as the phone's own.
    const QString system = apps + "/com.android.systemui-1";
    ASSERT_TRUE(QDir().mkpath(system));
    ASSERT_TRUE(QFile::copy(apps + "/" + users[0] + "/base.apk", system + "/base.apk"));
    QFile marker(system + "/.system");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();

    const QJsonObject report = lab.transfer(
        {"--from", lab.androidPhone(0), "--to", lab.androidPhone(1), "--kinds", "apps"});
    const QJsonObject kind = kindReport(report, "apps");
    EXPECT_EQ(kind.value("outcome").toString(), "success")
        << kind.value("text").toString().toStdString();
    EXPECT_EQ(kind.value("offered").toInt(), 2);
    EXPECT_EQ(kind.value("copied").toInt(), 2);
    const QStringList arrived =
        QDir(lab.phoneDir(1) + "/data/app").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& user : users)
        EXPECT_TRUE(arrived.contains(user)) << user.toStdString();
    EXPECT_FALSE(arrived.contains("com.android.systemui-1"));
}

} // namespace
