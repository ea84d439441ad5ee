#pragma once

namespace caselore {

// The database engine behind a connection: the local SQLite file or a PostgreSQL server.
enum class Engine { SQLite, PostgreSQL };

} // namespace caselore
