#include "pg_functions.h"

namespace caselore::pg {

QStringList serverFunctionStatements(const QString &schema)
{
    Q_UNUSED(schema);
    return {}; // filled in on the server-functions branch
}

} // namespace caselore::pg
