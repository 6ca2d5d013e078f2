/*
 * Decodes an asset index through nested readers: the document goes to the index reader, whose
 * "objects" field goes to the map reader, which uses the object reader for the values.
 */
#include "game/install/asset_index.h"

#include "support/json_fields.h"

namespace tavrin {

namespace {

using json::Field;
using json::Presence;
using json::Reader;
using json::Status;

Status read_object(Reader& r, AssetObject& out) {
  // Built on the first call and reused for later objects; the language makes this initialization
  // safe when threads decode at once.
  static const std::vector<Field<AssetObject>> fields = {
      json::member("hash", Presence::Required, &AssetObject::hash),
      json::member("size", Presence::Required, &AssetObject::size),
  };
  return json::read_record(r, "AssetObject", fields, out);
}

Status read_objects(Reader& r, std::map<std::string, AssetObject>& out) {
  return json::read_map(r, out, read_object);
}

Status read_index(Reader& r, AssetIndex& out) {
  static const std::vector<Field<AssetIndex>> fields = {
      json::field("objects", Presence::Required, &AssetIndex::objects, read_objects),
  };
  return json::read_record(r, "AssetIndex", fields, out);
}

}  // namespace

json::R<AssetIndex> decode_asset_index(std::string_view doc) {
  return json::read_document<AssetIndex>(doc, read_index);
}

}  // namespace tavrin
