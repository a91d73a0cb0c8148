/*
 * Returns a file's size attribute, attaching a new one when none of that type is found.
 */
#include "engine/items/SizeOnDiscAttr.h"

Projects::SizeOnDiscAttr* GetOrCreateSizeOnDiscAttr(FileSys::File* file)
{
    if (auto* present = file->GetAttributeAs<Projects::SizeOnDiscAttr>(FileSys::AttrKeys::SizeOnDiscAttr))
        return present;
    auto* created = new Projects::SizeOnDiscAttr();
    // The same object is offered again after a refusal, so a failed SetAttribute must leave it
    // alive.
    if (!file->SetAttribute(FileSys::AttrKeys::SizeOnDiscAttr, created)) {
        // Another kind sits under the key: replace it.
        file->RemoveAttribute(FileSys::AttrKeys::SizeOnDiscAttr);
        file->SetAttribute(FileSys::AttrKeys::SizeOnDiscAttr, created);
    }
    return created;
}
