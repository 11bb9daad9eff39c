#pragma once
// What a statement's cursor holds of its own positioned changes inside a
// transaction: the rowset it holds shows them (rows it deleted or updated),
// and a rollback on the connection brings those rows back in it too, as
// the layer below brings them back in its keyset.
#include <cstdint>

struct ScsCursor;

// Row row (absolute, 1 on; -1 on for a cursor whose rows have no numbers:
// the row's place in the rowset, -1 its first) of the rowset the
// front-end instance holds, whose status there is before, is changed by
// the cursor's own positioned operation inside a transaction; a row noted
// already keeps its first status.
void scs_NoteHeldChange(ScsCursor *cur, int32_t row, uint16_t before);
// Whether the cursor's rows have no numbers (mixed, dynamic): what the
// front end notes of them holds for the rowset it holds, until the next
// fetch; the layer below knows them by their keys.
bool scs_HeldByPlace(const ScsCursor *cur);
// The transaction ended (or the cursor's result did): a rollback (undo)
// gives the rows of the rowset held their statuses from before the
// cursor's own changes; either way the notes go.
void scs_EndHeldChanges(ScsCursor *cur, bool undo);
