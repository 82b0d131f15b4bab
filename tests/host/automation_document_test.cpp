// The host document read into the automation context from the simulated host: the background or
// its placeholder at item 0, the target layer from its item index, the layer kinds and flags and
// which of them a job can resize, the selections played on the way (a hidden layer hidden again),
// the host's errors, the channel selections, and the selections put back after a run.
#include "app/host_session.h"
#include "host/automation_document.h"
#include "host/host_entry_points.h"
#include "platform/host_suites.h"
#include "document_host.h"
#include "platform/simhost/sim_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds the line the simulated host logs for a layer selection: index 2 gives play 'slct' {'null'
// obj ('Lyr ' index 2)}. The comparison is by text, so spaces and quotes have to match the log
// exactly.
std::string SelectLayerPlay(int index)
{
    return "play 'slct' {'null' obj ('Lyr ' index " + std::to_string(index) + ")}";
}
// The event is "Shw " or "Hd  ", padded to four characters. Unlike a selection, the layer
// reference sits inside a one-item list.
std::string ShowPlay(const char* event, int index)
{
    return std::string("play '") + event + "' {'null' VlLs [obj ('Lyr ' index " + std::to_string(index) + ")]}";
}
// With extend the channel joins those already selected, and the log shows the Extd flag; without
// it the flag is left out, not logged as no.
std::string SelectChannelPlay(int index, bool extend)
{
    return "play 'slct' {'null' obj ('Chnl' index " + std::to_string(index) + ")" +
           (extend ? ", 'Extd' bool yes}" : "}");
}

// A vector lets one assertion compare all four numbers and print them when they differ.
std::vector<int> Rect(const IxaRect& r)
{
    return {r.x, r.y, r.width, r.height};
}

TEST(AutomationDocument, TheBackgroundOrItsPlaceholderIsItemZeroAndItemIndexesGiveTheTarget)
{
    // Three indexes are kept apart: target is the document's target layer, chosen is where the run
    // starts, and current is the layer last selected. In the first case the target is 2, reading
    // selects 1 and 2, and then the background is chosen, so chosen and current both end at 0.
    const struct {
        const char* what;
        const char* text;
        int background;
        int itemZeroKind;
        std::vector<int> itemZeroBounds;
        int layerCount;
        int target;
        int chosen;
        int current;
        std::vector<std::string> plays;
    } cases[] = {
        {"background and two layers",
         "size 100 80\nlayer name=\"Background\"\nlayer bounds=1,2,30,40\nlayer bounds=5,5,10,10\ntarget 2\n", 1, 0,
         {0, 0, 100, 80}, 2, 2, 0, 0,
         {SelectLayerPlay(1), SelectLayerPlay(2), SelectLayerPlay(0)}},
        {"no background",
         "size 100 80\nbackground no\nlayer name=\"Text\" bounds=1,1,9,9 kind=text\nlayer bounds=3,4,50,60\ntarget 1\n",
         0, 4, {0, 0, 0, 0}, 2, 1, 2, 2,
         // The text layer is never selected while reading; the run starts on the pixel layer.
         {SelectLayerPlay(2), SelectLayerPlay(2)}},
        // The background alone is selected without asking the host.
        {"background alone", "size 100 80\n", 1, 0, {0, 0, 100, 80}, 0, 0, 0, 0, {}},
        // Without a target nothing is chosen; the last layer selected while reading stays current.
        {"no target layer", "size 100 80\nbackground no\nlayer bounds=0,0,5,5\nlayer bounds=1,1,5,5\ntarget -1\n",
         0, 4, {0, 0, 0, 0}, 2, -1, -1, 2, {SelectLayerPlay(1), SelectLayerPlay(2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Read is given only the context, so the simulated host has to be set up first and stay
        // alive while the context is used.
        DocumentHost host(c.text);
        AutomationFilterData context;
        ASSERT_EQ(DocumentHost::Read(context), kHostNoError);
        EXPECT_EQ(context.hasBackground, c.background);
        // Item 0 is there with or without a background, so a layer's item index equals its host
        // index and the list is one longer than the layer count. Asserted because item 0 is read
        // next.
        ASSERT_EQ(context.layers.Count(), uint64_t(c.layerCount + 1));
        // Without a background the placeholder has kind 4 and empty bounds.
        EXPECT_EQ(context.layers[0]->kind, c.itemZeroKind);
        EXPECT_EQ(Rect(context.layers[0]->bounds), c.itemZeroBounds);
        // The bounds are also kept in a list of their own, which must have an entry for each item,
        // the placeholder included.
        EXPECT_EQ(context.layerBounds.count, uint64_t(c.layerCount + 1));
        EXPECT_EQ(context.layerCount, c.layerCount);
        EXPECT_EQ(context.targetLayerIndex, c.target);
        EXPECT_EQ(context.chosenLayerIndex, c.chosen);
        EXPECT_EQ(context.currentLayerIndex, c.current);
        EXPECT_EQ(host.Plays(), c.plays);
    }
}

TEST(AutomationDocument, LayerKindsAndWhichOfThemAJobCanResize)
{
    DocumentHost host("size 100 80\nbackground no\n"
                      "layer name=\"Pixels\" bounds=0,0,10,10\n"
                      "layer name=\"Title\" bounds=0,0,10,10 kind=text\n"
                      "layer name=\"Curves\" bounds=0,0,100,80 kind=adjustment\n"
                      "layer name=\"Empty\" bounds=0,0,0,0\n"
                      "layer name=\"Masked\" bounds=0,0,10,10 vectormask=yes\n"
                      "layer name=\"Masked with user mask\" bounds=0,0,10,10 vectormask=yes mask=yes\n"
                      "layer name=\"Hidden\" bounds=0,0,10,10 visible=no\n"
                      "layer name=\"\xc3\x84rger \xe2\x82\xac \xf0\x9f\x98\x80\" bounds=2,3,4,5\n"
                      "target 1\n");
    AutomationFilterData context;
    ASSERT_EQ(DocumentHost::Read(context), kHostNoError);
    const struct {
        const char* name;
        // A user mask reads -1 when the layer has none. A vector mask reads 0 when a pixel layer
        // has none, and -1 for the text and adjustment layers.
        int kind, visible, userMask, vectorMask;
        bool anyLayer;       // IsLayerProcessable: any visibility, vector-masked excluded
        bool vectorAllowed;  // any visibility, vector-masked allowed
        bool visibleOnly;    // visible required, vector-masked excluded
    } expected[] = {
        {"Pixels", 0, 1, -1, 0, true, true, true},
        {"Title", 1, 1, -1, -1, false, false, false},
        {"Curves", 2, 1, -1, -1, false, false, false},
        {"Empty", 0, 1, -1, 0, false, false, false},
        {"Masked", 0, 1, -1, 1, false, false, false},
        {"Masked with user mask", 0, 1, 1, 1, false, true, false},
        {"Hidden", 0, 0, -1, 0, true, true, false},
        {"\xc3\x84rger \xe2\x82\xac \xf0\x9f\x98\x80", 0, 1, -1, 0, true, true, true},
    };
    // Eight layers and the placeholder make nine items, which is why the loop looks at i + 1.
    ASSERT_EQ(context.layers.Count(), 1 + std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.name);
        const qmPsLayer& layer = *context.layers[i + 1];
        EXPECT_EQ(layer.index, int(i + 1));
        EXPECT_EQ(std::string(layer.name.c_str()), e.name);
        EXPECT_EQ(std::string(context.GetLayerName(int(i + 1)).c_str()), e.name);
        EXPECT_EQ(layer.kind, e.kind);
        EXPECT_EQ(layer.visible, e.visible);
        EXPECT_EQ(layer.userMask, e.userMask);
        EXPECT_EQ(layer.vectorMask, e.vectorMask);
        EXPECT_EQ(context.IsLayerProcessable(int(i + 1)), e.anyLayer);
        // The second argument requires the layer to be visible and the third excludes vector
        // masks. Even with vector masks allowed, a layer that has one passes only if it has a user
        // mask too: "Masked" fails and "Masked with user mask" passes. "Empty" fails throughout
        // because its bounds have no area.
        EXPECT_EQ(qmPsLayer::IsProcessable(layer, false, false), e.vectorAllowed);
        EXPECT_EQ(qmPsLayer::IsProcessable(layer, true, true), e.visibleOnly);
    }
    // Four different numbers, so swapped fields would show.
    EXPECT_EQ(Rect(context.layers[8]->bounds), std::vector<int>({2, 3, 4, 5}));
    // Valid indexes run from 0 to 8; one past the end and one below the start both give the
    // fallback name.
    EXPECT_EQ(std::string(context.GetLayerName(9).c_str()), "layer");
    EXPECT_EQ(std::string(context.GetLayerName(-1).c_str()), "layer");
    // From a text layer the search falls to the first passing layer from the bottom.
    EXPECT_EQ(context.FindProcessableLayer(2, true, true), 1);
    // Layer 6 passes once vector masks are allowed, so the search keeps the index it was given.
    EXPECT_EQ(context.FindProcessableLayer(6, false, false), 6);
    // Layer 7 is hidden and visibility is required, so the answer falls back to layer 1.
    EXPECT_EQ(context.FindProcessableLayer(7, true, true), 1);
}

TEST(AutomationDocument, AHiddenLayerSelectedOnTheWayIsHiddenAgain)
{
    DocumentHost host("size 100 80\nbackground no\nlayer bounds=0,0,10,10 visible=no\n"
                      "layer bounds=0,0,10,10 visible=no\nlayer bounds=0,0,10,10\ntarget 1\n");
    AutomationFilterData context;
    ASSERT_EQ(DocumentHost::Read(context), kHostNoError);
    // The hidden target is shown before its first selection; each hidden layer is hidden again before
    // the next one is selected. The run starts on the first visible layer.
    EXPECT_EQ(host.Plays(), (std::vector<std::string>{ShowPlay("Shw ", 1), SelectLayerPlay(1), ShowPlay("Hd  ", 1),
                                                      SelectLayerPlay(2), ShowPlay("Hd  ", 2), SelectLayerPlay(3),
                                                      SelectLayerPlay(3)}));
    EXPECT_EQ(context.chosenLayerIndex, 3);
    // Selection failures only answer false.
    host.Host().MutableOptions().refuse["slct"] = -9;
    // After a refused selection the current index must stay at the layer the host really has
    // selected, here 3.
    EXPECT_FALSE(context.SetCurrentLayer(1));
    EXPECT_EQ(context.currentLayerIndex, 3);
    // A message in the reply does not count as a failure here: the call answers true and the index
    // moves to 1, although SelectByIndex answers -1 for such a reply.
    host.Host().MutableOptions().selectMessage = "busy";
    host.Host().MutableOptions().refuse.clear();
    EXPECT_TRUE(context.SetCurrentLayer(1));
    EXPECT_EQ(context.currentLayerIndex, 1);
}

TEST(AutomationDocument, HostErrorsWhileReading)
{
    // All the cases read this document, whose last layer has no bounds and so would end the
    // reading with 'PiH0' by itself. The refusals expect their own codes instead, so each of them
    // takes precedence over the missing bounds.
    const char* kDocument = "size 100 80\nlayer\nlayer bounds=1,1,5,5\nlayer bounds=none\nchannel name=\"A\" alpha=yes\n";
    const struct {
        const char* what;
        const char* refuse;
        HostError result;
    } cases[] = {
        {"a layer without bounds", nullptr, int32_t(HostCode("PiH0"))},
        {"the document refused", "get:Dcmn", -41},
        {"a layer refused", "get:Lyr ", -42},
        {"the background refused", "get:BckL", -43},
        {"a channel refused", "get:Chnl", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        simhost::SimOptions options;
        // The first case refuses nothing, and its null must not be turned into a string key.
        if (c.refuse)
            options.refuse[c.refuse] = c.result;
        DocumentHost host(kDocument, options);
        AutomationFilterData context;
        EXPECT_EQ(DocumentHost::Read(context), c.result);
    }
}

TEST(AutomationDocument, ChannelsAreReadAndSelected)
{
    DocumentHost host("size 100 80\nchannel name=\"Alpha \xc3\xa9\" alpha=yes visible=no\n"
                      "channel name=\"Spot\" alpha=no\n");
    AutomationFilterData context;
    ASSERT_EQ(DocumentHost::Read(context), kHostNoError);
    // The host supplies Red, Green and Blue ahead of the two channels the document names.
    ASSERT_EQ(context.channels.Count(), 5u);
    const struct {
        const char* name;
        int alpha, visible;
    } expected[] = {{"Red", 0, 1}, {"Green", 0, 1}, {"Blue", 0, 1}, {"Alpha \xc3\xa9", 1, 0}, {"Spot", 0, 1}};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(std::string(context.channels[i]->name.c_str()), expected[i].name);
        EXPECT_EQ(context.channels[i]->alpha, expected[i].alpha);
        EXPECT_EQ(context.channels[i]->visible, expected[i].visible);
    }
    // Plays hands over the log and empties it, so this call drops the selections made while
    // reading.
    host.Plays();
    // The host counts channels from 1 and the context from 0. Channel 4 is the alpha channel and
    // is skipped; Spot at 5 is not alpha and is taken. The first play replaces the selection and
    // the others extend it.
    EXPECT_TRUE(context.SelectColorChannels());
    EXPECT_EQ(host.Plays(), (std::vector<std::string>{SelectChannelPlay(1, false), SelectChannelPlay(2, true),
                                                      SelectChannelPlay(3, true), SelectChannelPlay(5, true)}));
    // Takes the position in the context's list: 3 is the fourth channel, which the host knows as
    // 4.
    EXPECT_TRUE(context.SelectAlphaChannel(3));
    EXPECT_EQ(host.Plays(), std::vector<std::string>{SelectChannelPlay(4, false)});
    // Restoring selects the channels that were visible when the document was read. The alpha
    // channel was hidden, so the list happens to equal that of the colour channels.
    RestoreChannelSelection(context);
    EXPECT_EQ(host.Plays(), (std::vector<std::string>{SelectChannelPlay(1, false), SelectChannelPlay(2, true),
                                                      SelectChannelPlay(3, true), SelectChannelPlay(5, true)}));
    host.Host().MutableOptions().refuse["slct"] = -9;
    EXPECT_FALSE(context.SelectColorChannels());
    EXPECT_FALSE(context.SelectAlphaChannel(3));
}

// ---- The selections put back after a run, through the entry ----------------------------------------

bool s_completeJob = false;

// The application's stand-in: works on another layer and an alpha channel, then completes the job.
void SelectingRunner()
{
    // A runner takes no arguments, so the published pointer is its only way to the document.
    AutomationFilterData* context = GetPublishedAutomationContext();
    if (!context)
        return;
    // Moves both selections away from the document's own, so a missing restore would show in the
    // log.
    context->SetCurrentLayer(1);
    context->SelectAlphaChannel(3);
    // Withdrawing the published context is what marks the job as completed. If it is still
    // published when the runner returns, the entry answers kHostUserCanceled and leaves the
    // selections alone.
    if (s_completeJob)
        PublishAutomationContext(nullptr);
}

TEST(AutomationDocument, TheSelectionsArePutBackAfterACompletedRunOnly)
{
    for (bool complete : {true, false}) {
        SCOPED_TRACE(complete ? "completed" : "closed without the job");
        // The runner reads this flag, so it is set before the entry is called.
        s_completeJob = complete;
        SetApplicationRunner(SelectingRunner);
        simhost::SimOptions options;
        options.bridgeInstalled = true;
        DocumentHost host("size 100 80\nlayer\nlayer bounds=1,1,5,5\nlayer bounds=2,2,5,5\n"
                          "channel name=\"Alpha 1\" alpha=yes visible=no\ntarget 2\n",
                          options);
        // The message only points to the parameters, so both stay in this scope until the entry
        // has returned.
        HostActionParameters parameters{0, 0, nullptr};
        HostAutomationMessage message{host.Host().Basic(), host.Host().PluginRef(), &parameters};
        // Empties the log, so what is compared below comes from the entry alone.
        host.Plays();
        const HostError result = AutoPluginMain("PS Photoshop", "Do It", &message);
        // The runner is removed before the checks, so later tests do not inherit it.
        SetApplicationRunner(nullptr);
        EXPECT_EQ(result, complete ? kHostNoError : kHostUserCanceled);
        std::vector<std::string> plays = host.Plays();
        // Reading selects layers 1, 2 and the background (the run's start); the run selects layer 1
        // and the alpha channel; a completed run selects the target layer and the visible channels.
        std::vector<std::string> expected{SelectLayerPlay(1), SelectLayerPlay(2), SelectLayerPlay(0),
                                          "play 'bridge' command 'Pgdo'", SelectLayerPlay(1),
                                          SelectChannelPlay(4, false)};
        if (complete) {
            // The layer put back is 2, the document's target, and not item 0 where the run
            // started. Channels 1 to 3 follow, the first replacing the alpha selection; channel 4
            // is left out because it was hidden.
            expected.insert(expected.end(), {SelectLayerPlay(2), SelectChannelPlay(1, false), SelectChannelPlay(2, true),
                                             SelectChannelPlay(3, true)});
        }
        EXPECT_EQ(plays, expected);
    }
}

}  // namespace
