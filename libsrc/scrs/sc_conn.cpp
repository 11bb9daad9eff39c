// The cursor layer's connections: a copy of each connect request and the
// key-column cache, both kept until the connection closes.
#include "scrs/sc_install.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "odbc/sqlstate.h"
#include "scrs/sc_layer.h"
#include "scrs/scr.h"
#include "util/threadsafety.h"

using namespace scs_layer;

namespace {

// What the layer keeps of one lower connection: a copy of its connect
// request (the row-version connections connect again with it) and the key
// columns found for each list of tables.
struct LayerConn {
  DrvHandle server = 0;
  std::string host, serverOptions, serverType, dbPath, dataSource, dbOptions, user, password, extra;
  bool hasServerOptions = false;
  ConnectReq req{};
  std::unordered_map<std::string, std::vector<ScsColDesc>> keys;
};
Mutex g_connsMutex;
std::unordered_map<DrvHandle, std::unique_ptr<LayerConn>> g_conns KVD_GUARDED_BY(g_connsMutex);

std::string Text(const char *s) { return s ? s : ""; }

// The cache key of a list of tables: each name with its length in front,
// so that no two lists (A.BC and AB.C) ever share an entry.
std::string TablesKey(const VArray *tables) {
  std::string key;
  for (uint32_t i = 0; tables && i < tables->count; ++i) {
    const auto *t = static_cast<const TableRef *>(VArray_At(tables, i));
    for (const char *name : {t->qualifier, t->owner, t->table}) {
      const std::string n = Text(name);
      key += std::to_string(n.size());
      key += ':';
      key += n;
    }
  }
  return key;
}

LayerConn *FindConn(DrvHandle conn) KVD_REQUIRES(g_connsMutex) {
  auto it = g_conns.find(conn);
  return it == g_conns.end() ? nullptr : it->second.get();
}

}  // namespace

int32_t scs_Connect(DrvHandle server, const ConnectReq *req, DrvHandle *conn) {
  int32_t code = DrvCall<&DrvOps::DRV_Connect>(&g_lower, server, req, conn);
  if (code != 0 || !req || !conn) return code;
  try {
    auto c = std::make_unique<LayerConn>();
    c->server = server;
    c->host = Text(req->host);
    c->hasServerOptions = req->serverOptions != nullptr;
    c->serverOptions = Text(req->serverOptions);
    c->serverType = Text(req->serverType);
    c->dbPath = Text(req->dbPath);
    c->dataSource = Text(req->dataSource);
    c->dbOptions = Text(req->dbOptions);
    c->user = Text(req->user);
    c->password = Text(req->password);
    c->extra = Text(req->extra);
    c->req.host = c->host.c_str();
    c->req.serverOptions = c->hasServerOptions ? c->serverOptions.c_str() : nullptr;
    c->req.serverType = c->serverType.c_str();
    c->req.dbPath = c->dbPath.c_str();
    c->req.dataSource = c->dataSource.c_str();
    c->req.dbOptions = c->dbOptions.c_str();
    c->req.readOnly = req->readOnly;
    c->req.user = c->user.c_str();
    c->req.password = c->password.c_str();
    c->req.loginTimeout = req->loginTimeout;
    c->req.extra = c->extra.c_str();
    MutexLock lock(g_connsMutex);
    g_conns[*conn] = std::move(c);
  } catch (...) {
    // A connection the layer cannot serve is not handed out half made.
    DrvCall<&DrvOps::DRV_Disconnect>(&g_lower, *conn);
    *conn = 0;
    return E_S1001;
  }
  return 0;
}

int32_t scs_Disconnect(DrvHandle conn) {
  const int32_t code = DrvCall<&DrvOps::DRV_Disconnect>(&g_lower, conn);
  // A connection that stays open keeps what the layer knows of it.
  if (code == 0) {
    std::unique_ptr<LayerConn> gone;
    MutexLock lock(g_connsMutex);
    if (auto it = g_conns.find(conn); it != g_conns.end()) {
      gone = std::move(it->second);
      g_conns.erase(it);
    }
  }
  return code;
}

int scs_p_KeyCacheFind(uint32_t conn, const VArray *tables, VArray *keyCols) {
  MutexLock lock(g_connsMutex);
  LayerConn *c = FindConn(conn);
  if (!c || !keyCols) return 1;
  try {
    auto it = c->keys.find(TablesKey(tables));
    if (it == c->keys.end()) return 1;
    for (const ScsColDesc &d : it->second)
      if (!VArray_Append(keyCols, &d)) return E_S1001;
    return 0;
  } catch (...) {
    return E_S1001;
  }
}

int scs_p_KeyCacheStore(uint32_t conn, const VArray *tables, const VArray *keyCols) {
  MutexLock lock(g_connsMutex);
  LayerConn *c = FindConn(conn);
  if (!c || !keyCols) return 0;  // a connection the layer did not open caches nothing
  try {
    std::vector<ScsColDesc> copy;
    for (uint32_t i = 0; i < keyCols->count; ++i) copy.push_back(*static_cast<const ScsColDesc *>(VArray_At(keyCols, i)));
    c->keys[TablesKey(tables)] = std::move(copy);
    return 0;
  } catch (...) {
    return E_S1001;
  }
}

const ConnectReq *scs_p_ConnectInfo(uint32_t conn) {
  MutexLock lock(g_connsMutex);
  LayerConn *c = FindConn(conn);
  return c ? &c->req : nullptr;
}

DrvHandle scs_p_ConnectServer(uint32_t conn) {
  MutexLock lock(g_connsMutex);
  LayerConn *c = FindConn(conn);
  return c ? c->server : 0;
}
