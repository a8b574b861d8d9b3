#include <gtest/gtest.h>

#include <functional>

#include "gui/base/skin.h"
#include "gui/containers/box_container.h"
#include "gui/containers/center_container.h"
#include "gui/containers/fixed_container.h"
#include "gui/containers/grid_container.h"
#include "gui/containers/scroll_container.h"
#include "gui/containers/stack_container.h"
#include "support/error_capture.h"
#include "support/gui_reports.h"
#include "support/gui_test_frames.h"

using namespace GUI;

namespace {

const char *const CYCLE = "Trying to add a container to itself or to one of its descendants";

// Every container's way of taking a child: each ends in the one place
// that adopts frames.
struct Adopter {
	const char *name;
	std::function<Container *()> make;
	std::function<void(Container *, Frame *)> add;
};

std::vector<Adopter> adopters() {
	return {
		{ "box", [] { return memnew(VBoxContainer); }, [](Container *c, Frame *f) { static_cast<BoxContainer *>(c)->add_frame(f, 1); } },
		{ "fixed", [] { return memnew(FixedContainer); },
				[](Container *c, Frame *f) { static_cast<FixedContainer *>(c)->add_frame(f, Point(1, 1)); } },
		{ "grid", [] { return memnew(GridContainer(2)); }, [](Container *c, Frame *f) { static_cast<GridContainer *>(c)->add_frame(f); } },
		{ "stack", [] { return memnew(StackContainer); }, [](Container *c, Frame *f) { static_cast<StackContainer *>(c)->add_frame(f, true); } },
		{ "center", [] { return memnew(CenterContainer); }, [](Container *c, Frame *f) { static_cast<CenterContainer *>(c)->set_frame(f); } },
		{ "scroll", [] { return memnew(ScrollContainer); }, [](Container *c, Frame *f) { static_cast<ScrollContainer *>(c)->set_frame(f); } },
	};
}

std::vector<Frame *> children(Container *p_container) {
	std::vector<Frame *> out;
	for (ChildIterator it = p_container->first_child(); !it.end(); it = p_container->next_child(it)) {
		out.push_back(it.frame);
	}
	return out;
}

} // namespace

// A container given itself, or an ancestor of its own, would make the tree a
// cycle: walked without end and freed twice. It is reported and nothing
// changes; deleting the tree afterwards frees each frame once.
TEST(GuiContainerAdoption, RefusesItselfAndItsAncestors) {
	for (const Adopter &a : adopters()) {
		SCOPED_TRACE(a.name);
		// The container itself.
		Container *c = a.make();
		{
			ErrorCapture cap;
			a.add(c, c);
			EXPECT_EQ(gui_messages(cap), (std::vector<std::string>{ CYCLE }));
		}
		EXPECT_TRUE(children(c).empty());
		EXPECT_EQ(c->get_parent(), nullptr);
		EXPECT_TRUE(c->is_visible());
		memdelete(c);

		// Its grandparent, through a box in between: the ancestor stays
		// where it was, visible and parentless.
		Container *top = a.make();
		VBoxContainer *mid = memnew(VBoxContainer);
		Container *low = a.make();
		a.add(top, mid);
		mid->add_frame(low, 0);
		{
			ErrorCapture cap;
			a.add(low, top);
			a.add(low, mid);
			EXPECT_EQ(gui_messages(cap), (std::vector<std::string>{ CYCLE, CYCLE }));
		}
		EXPECT_TRUE(children(low).empty());
		EXPECT_EQ(top->get_parent(), nullptr);
		EXPECT_EQ(mid->get_parent(), top);
		EXPECT_TRUE(top->is_visible());
		EXPECT_TRUE(mid->is_visible());
		memdelete(top);
	}
}

// A stack refuses before it hides or raises anything: the child it shows
// stays shown, the refused frame stays visible.
TEST(GuiContainerAdoption, StackRefusesBeforeHiding) {
	for (bool raise : { false, true }) {
		StackContainer *top = memnew(StackContainer);
		StackContainer *low = memnew(StackContainer);
		top->add_frame(low, true);
		ProbeWidget *shown = memnew(ProbeWidget);
		low->add_frame(shown, true);
		ErrorCapture cap;
		low->add_frame(top, raise);
		low->add_frame(low, raise);
		EXPECT_EQ(gui_messages(cap), (std::vector<std::string>{ CYCLE, CYCLE }));
		EXPECT_EQ(children(low), (std::vector<Frame *>{ shown }));
		EXPECT_TRUE(shown->is_visible());
		EXPECT_TRUE(top->is_visible());
		EXPECT_TRUE(low->is_visible());
		memdelete(top);
	}
}

// Frames lower in the tree, or beside it, are still taken.
TEST(GuiContainerAdoption, TakesDescendantsOfOthers) {
	VBoxContainer *top = memnew(VBoxContainer);
	VBoxContainer *left = memnew(VBoxContainer);
	VBoxContainer *right = memnew(VBoxContainer);
	top->add_frame(left, 0);
	top->add_frame(right, 0);
	ErrorCapture cap;
	VBoxContainer *loose = memnew(VBoxContainer);
	left->add_frame(loose, 0);
	EXPECT_TRUE(cap.messages().empty());
	EXPECT_EQ(loose->get_parent(), left);
	memdelete(top);
}

// A null frame is refused with a report rather than read.
TEST(GuiContainerAdoption, RefusesNull) {
	for (const Adopter &a : adopters()) {
		SCOPED_TRACE(a.name);
		Container *c = a.make();
		ErrorCapture cap;
		a.add(c, nullptr);
		EXPECT_EQ(gui_messages(cap), (std::vector<std::string>{ "Trying to add a null frame" }));
		EXPECT_TRUE(children(c).empty());
		memdelete(c);
	}
}

// The parent pointer alone (set_parent) cannot make the cycle either: a
// frame never becomes its own ancestor.
TEST(GuiContainerAdoption, SetParentRefusesItselfAndItsDescendants) {
	VBoxContainer *top = memnew(VBoxContainer);
	VBoxContainer *mid = memnew(VBoxContainer);
	VBoxContainer *low = memnew(VBoxContainer);
	top->add_frame(mid, 0);
	mid->add_frame(low, 0);
	{
		ErrorCapture cap;
		top->set_parent(top);
		top->set_parent(low);
		mid->set_parent(low);
		EXPECT_EQ(gui_messages(cap), (std::vector<std::string>(3, "Trying to set a frame's parent to itself or to one of its descendants")));
	}
	EXPECT_EQ(top->get_parent(), nullptr);
	EXPECT_EQ(mid->get_parent(), top);
	EXPECT_FALSE(low->is_far_parent_of(top));
	VBoxContainer other;
	{
		// A held frame keeps the container that holds it; a free one takes
		// the parent it is given.
		ErrorCapture cap;
		low->set_parent(&other);
		EXPECT_EQ(gui_messages(cap), (std::vector<std::string>{ "Trying to take a frame from the container that holds it" }));
	}
	EXPECT_EQ(low->get_parent(), mid);
	VBoxContainer *loose = memnew(VBoxContainer);
	loose->set_parent(&other);
	EXPECT_EQ(loose->get_parent(), &other);
	loose->set_parent(nullptr);
	memdelete(loose);
	memdelete(top);
}
