// The catalogue of the flight plan page (its view 0): the list of every flight plan (Active,
// Modified, Remote and the library plans as the manager lists them), a line-key menu of the
// operations allowed on the plan under the cursor, the confirm boxes that guard them, and the
// comment editor of library plans. Every plan change goes through the flight-plan manager and is
// told to the cross-link process (signals 12, 13, 15 and 16).
//
// An operation that changes a plan first claims local editing (signal 16 with 1); while the
// linked unit edits a plan (signal 189) it is refused with "Remote FP Edit" / "in progress.".
// The claim ends (16 with 0) when the operation is finished or refused.
#pragma once

#include <cstdint>

#include "flightplan/fp.h"
#include "graphics/context.h"

namespace planning {

// Draws the catalogue into the context, sends its soft keys and sets the line-key menu.
void PlanDrawCatalogue(const fp::FlightListRow* rows, uint8_t count, gfx::DrawContext* ctx, uint8_t cursor);
// The five line-key items for the cursor row, shown.
void PlanCatalogueMenu();
// The large knob on the catalogue: the cursor moves by one and the catalogue is redrawn.
void PlanCatalogueKnob(uint8_t key);
// The cursor to the last row when it lies beyond it (0 without rows).
void PlanClampCatalogueCursor();
// The comment editor box over the catalogue, presented.
void PlanDrawCommentEditor();
// The catalogue drawn from the page record and presented.
void PlanRedrawCatalogue();

// A key of the catalogue while no prompt is pending.
void PlanCatalogueKey(uint8_t key);
// A key while a prompt is pending (the comment editor too). Prompts of the plan view (4, 13, 14)
// are answered here as well.
void PlanPromptKey(uint8_t key);

// Checks the linked unit's editing and claims local editing: true when the operation may go on;
// false after the remote-edit prompt was shown.
bool PlanClaim();

// The steps shared by the plan view's EDIT and the catalogue's Edit with a Modified plan present:
// "Replace Modified" / "with Active?" (prompt 4).
void PlanAskReplaceModified();
// The plan view's EXEC on the Remote plan: "Replace Active" / "with Remote?" (prompt 14).
void PlanAskActivateRemote();
// After an activation (the hold set and the Active plan replaced): the catalogue listed with its
// cursor on the Active plan, the Active rows built and shown in the plan view, signals 12 with 0
// and 16 with 0.
void PlanShowActivated();
// Drops a pending prompt when the page is left: a new library plan whose duplicate name was not
// confirmed is not kept (as CLR on that prompt would do).
void PlanDropPrompt();

// Numbers a library plan's comment from 2 until no other plan in use has the same origin,
// destination and comment; the number found is kept as the page's duplicate text. With
// `tellCrossLink` each number stored is sent as signal 13.
void PlanNumberDuplicate(fp::FlightId id, bool tellCrossLink);

}  // namespace planning
