#pragma once

#include "data/database.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace caselore::testing {

// A temporary working directory made by the same code as `caselore-admin init`
// (or left empty), removed when the fixture goes away.
class TestWorkDir {
public:
    enum class Content { Initialised, Demo, Empty };
    explicit TestWorkDir(Content content = Content::Initialised);

    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const;
    QString database() const;
    std::unique_ptr<Database> open() const;

    static QString saPassword() { return QStringLiteral("sa-secret"); }

private:
    QTemporaryDir m_dir;
};

// The engine error number a statement throws, 0 when it succeeds.
int errorOf(const std::function<void()> &statement);

// Path of a helper program built beside the tests.
QString helperProgram(const QString &name);

} // namespace caselore::testing
