#pragma once
// A stand-in browser: a shell script that records the arguments it was
// started with.

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <string>

namespace vt {

// A program named `name` in a fresh folder that writes its arguments, one a
// line, to args.txt beside it.
struct FakeBrowser {
    QTemporaryDir dir;
    std::string path;
    explicit FakeBrowser(const char* name) {
        path = (dir.path() + "/" + name).toStdString();
        QFile f(QString::fromStdString(path));
        f.open(QIODevice::WriteOnly);
        f.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + dir.path().toStdString() +
                 "/args.tmp && mv " + dir.path().toStdString() + "/args.tmp " + dir.path().toStdString() +
                 "/args.txt\n")
                    .c_str());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The arguments it was started with (waits a bounded time).
    QStringList arguments() const {
        const QString file = dir.path() + "/args.txt";
        for (int i = 0; i < 200 && !QFile::exists(file); ++i) QThread::msleep(10);
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

}  // namespace vt
