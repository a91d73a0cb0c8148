/*
 * Holds the attribute's map key as a function-local static, built on first use.
 */
#include "engine/items/CachedAttr.h"

namespace FileSys {

const AttributeKey& CachedAttr::Key()
{
    static const AttributeKey key("CachedAttr");
    return key;
}

}  // namespace FileSys
