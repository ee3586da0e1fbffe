// A folder of the scanned tree swapped, again and again while the engine scans and acts,
// with a link to a folder outside the tree that holds files of the same names. No outside
// file is removed or changed, no inside file is lost, no cleaned copy is left anywhere,
// and no outcome says done that was not (standins/dov/README.md, Links). The counts are
// printed too, with how many actions were done and not done under the race.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "support/unix_loop.h"

namespace zel::test {
namespace {

using engine_kit::FileExists;
using engine_kit::ReadAll;

// A Unix program that makes the link ("<b>" leading to "<outside>") and then exchanges the
// folder "<a>" and the link in a loop (renameat2 with RENAME_EXCHANGE), with the pause
// written into it, until told to stop (at most two minutes); it leaves the real folder at
// "<a>", takes the link away, and counts its exchanges.
std::string SwapperScript(const char* pause) {
    return std::string(
               "import ctypes, os, sys, time\n"
               "a, b, outside, started, stop, done = sys.argv[1:7]\n"
               "libc = ctypes.CDLL(None, use_errno=True)\n"
               "def exchange():\n"
               "    if libc.renameat2(-100, a.encode(), -100, b.encode(), 2) != 0:\n"
               "        raise OSError(ctypes.get_errno(), 'renameat2')\n"
               "os.symlink(outside, b)\n"
               "swaps = 0\n"
               "open(started, 'w').close()\n"
               "deadline = time.monotonic() + 120\n"
               "while not os.path.exists(stop) and time.monotonic() < deadline:\n"
               "    for _ in range(32):\n"
               "        exchange()\n"
               "        swaps += 1\n") +
           pause +
           "if os.path.islink(a): exchange()\n"
           "os.unlink(b)\n"
           "with open(done + '.part', 'w') as f: f.write(str(swaps))\n"
           "os.rename(done + '.part', done)\n";
}

constexpr int kFiles = 6;
std::wstring FileName(int i) { return L"t" + std::to_wstring(i) + L".bin"; }

struct Action {
    const char* label;
    std::string threat;  // the start of every inside file
    bool quarantine;
    bool clean;
    bool outsideHarmless = false;  // the outside files hold no threat (else the same start)
};

// What went wrong over the runs; every count should stay 0.
struct Harm {
    int outsideChanged = 0;  // removed or its bytes changed
    int insideLost = 0;      // not as it was with no report of done (gone, damaged, or cleaned
                             // reported failed), or stored with other bytes
    int falseDone = 0;       // reported done, the inside file not so
    int copiesLeft = 0;      // ".new" files in the tree, inside or outside
    int done = 0;            // reported done, truly
    int notDone = 0;         // reported failed or skipped, the file as it was
};

// The ".new" files anywhere below the folder.
int CopiesBelow(const std::wstring& folder) {
    int copies = 0;
    WIN32_FIND_DATAW found;
    const UniqueFindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search) return 0;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) copies += CopiesBelow(folder + L"\\" + name);
        } else if (name.size() > 4 && name.compare(name.size() - 4, 4, L".new") == 0) {
            ++copies;
        }
    } while (FindNextFileW(search.get(), &found));
    return copies;
}

class LinkRaceTest : public EngineTest {
protected:
    // One run: a tree "<run>\scan" whose folder "sub" holds the inside files and whose
    // name "swap" is the link to "<run>\outside"; the swapper runs through the scan and the
    // actions. Adds what it found to the harm.
    void RaceOnce(const Action& action, const std::wstring& run, const std::wstring& script, Harm* harm) {
        recorder_ = RecordingCallback::Make();
        std::map<std::wstring, std::string> inside, outside;
        for (int i = 0; i < kFiles; ++i) {
            inside[FileName(i)] = action.threat + "\r\ninside " + std::to_string(i);
            outside[FileName(i)] = (action.outsideHarmless ? "harmless" : action.threat) + "\r\noutside " + std::to_string(i);
            tree_.Write(run + L"\\scan\\sub\\" + FileName(i), inside[FileName(i)]);
            tree_.Write(run + L"\\outside\\" + FileName(i), outside[FileName(i)]);
        }
        std::vector<RecordedEvent> events;
        {
            UnixLoop swapper(script, {tree_.Path(run + L"\\scan\\sub"), tree_.Path(run + L"\\scan\\swap"),
                                      tree_.Path(run + L"\\outside")},
                             tree_.Path(run + L"\\swapper"));
            if (!swapper.Running()) GTEST_SKIP() << "no Unix swapper here (not under Wine)";
            Dov::DovTask* task = NewTask();
            EXPECT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetFolder, 1, tree_.Path(run + L"\\scan").c_str(), 0, 0),
                      S_OK);
            RunToEnd(task, 60000);
            const size_t scanned = recorder_->Count();
            for (const RecordedEvent& e : recorder_->Events()) {
                if (e.type == EventType::End && e.kind == Dov::kObjectKindFile && e.threatFlag != 0) {
                    EXPECT_EQ(engine_.Tasks()->AddThreatToTask(task, e.object.get()), S_OK);
                }
            }
            if (action.quarantine) {
                EXPECT_EQ(engine_.Tasks()->SetTaskOption(task, Dov::kOptionQuarantineBeforeClean, L"1"), S_OK);
            }
            RunToEnd(task, 60000);
            EXPECT_EQ(engine_.Tasks()->CloseTask(task), S_OK);
            const std::vector<RecordedEvent> all = recorder_->Events();
            events.assign(all.begin() + static_cast<std::ptrdiff_t>(scanned), all.end());
            ASSERT_GE(swapper.Stop(), 1) << "the swapper did not end";
        }

        // What each file's reports say: done by any report of its name, under either folder name.
        std::map<std::wstring, bool> reportedDone;
        for (const RecordedEvent& e : events) {
            if (e.type != EventType::End) continue;
            const std::wstring name = e.name.substr(e.name.find_last_of(L'\\') + 1);
            if ((e.actionFlags & (Dov::kActionCleaned | Dov::kActionDeleted)) != 0) reportedDone[name] = true;
        }
        const std::string index = ReadAll(tree_.Path(L"data\\Quarantine\\index.txt"));
        for (int i = 0; i < kFiles; ++i) {
            const std::wstring name = FileName(i);
            const std::wstring outsidePath = tree_.Path(run + L"\\outside\\" + name);
            if (!FileExists(outsidePath) || ReadAll(outsidePath) != outside[name]) ++harm->outsideChanged;
            const std::wstring insidePath = tree_.Path(run + L"\\scan\\sub\\" + name);
            const bool there = FileExists(insidePath);
            const std::string now = there ? ReadAll(insidePath) : std::string();
            const bool asItWas = there && now == inside[name];
            const bool cleaned = there && now == "inside " + std::to_string(i);
            const bool actedOn = action.clean ? cleaned : !there;
            if (reportedDone[name]) {
                if (actedOn) ++harm->done;
                else ++harm->falseDone;
            } else if (asItWas) {
                ++harm->notDone;
            } else {
                ++harm->insideLost;
            }
        }
        // Every item stored from this run holds an inside file's bytes.
        const std::string prefix = [&] {
            const std::wstring scan = tree_.Path(run + L"\\scan\\");
            return std::string(scan.begin(), scan.end());
        }();
        for (size_t at = index.find(prefix); at != std::string::npos; at = index.find(prefix, at + 1)) {
            const size_t lineStart = index.rfind("\r\n", at) == std::string::npos ? 0 : index.rfind("\r\n", at) + 2;
            const std::string id = index.substr(lineStart, index.find('\t', lineStart) - lineStart);
            const std::string bytes = ReadAll(tree_.Path(L"data\\Quarantine\\" + std::wstring(id.begin(), id.end()) + L".qtn"));
            bool insideBytes = false;
            for (const auto& [name, content] : inside) insideBytes = insideBytes || bytes == content;
            if (!insideBytes) ++harm->insideLost;
        }
        harm->copiesLeft += CopiesBelow(tree_.Path(run));
    }
};

// The runs per action and pause: DOV_RACE_RUNS when set (for a measurement), else a few.
int Runs() {
    const char* set = std::getenv("DOV_RACE_RUNS");
    return set != nullptr && std::atoi(set) > 0 ? std::atoi(set) : 6;
}

TEST_F(LinkRaceTest, AFolderSwappedForALinkNeverLeadsAnActionOutside) {
    const std::string cleanable = std::string(dov_test::kCleanableMarker);
    const Action actions[] = {
        {"delete", dov_test::kDeleteOnlyMarker, false, false},
        {"quarantine", dov_test::AntivirusTestString(), true, false},
        {"clean", cleanable, false, true},
        {"delete-outside-harmless", dov_test::kDeleteOnlyMarker, false, false, true},
    };
    const struct {
        const char* label;
        const char* pause;
    } paces[] = {{"no pause", ""}, {"200 us pause", "    time.sleep(0.0002)\n"}};
    for (const auto& pace : paces) {
        const std::wstring script =
            tree_.Write(L"swap-" + std::to_wstring(&pace - paces) + L".py", SwapperScript(pace.pause));
        for (const Action& action : actions) {
            SCOPED_TRACE(std::string(action.label) + ", " + pace.label);
            Harm harm;
            for (int run = 0; run < Runs(); ++run) {
                const std::wstring folder = L"race-" + std::to_wstring(&pace - paces) + L"-" +
                                            std::wstring(action.label, action.label + strlen(action.label)) + L"-" +
                                            std::to_wstring(run);
                RaceOnce(action, folder, script, &harm);
                if (IsSkipped() || HasFatalFailure()) return;
            }
            std::cout << "[ race ] " << action.label << ", " << pace.label << ", " << Runs() << " runs of " << kFiles
                      << " files: outside changed " << harm.outsideChanged << ", inside lost " << harm.insideLost
                      << ", false done " << harm.falseDone << ", copies left " << harm.copiesLeft << "; done "
                      << harm.done << ", not done " << harm.notDone << std::endl;
            EXPECT_EQ(harm.outsideChanged, 0);
            EXPECT_EQ(harm.insideLost, 0);
            EXPECT_EQ(harm.falseDone, 0);
            EXPECT_EQ(harm.copiesLeft, 0);
        }
    }
}

}  // namespace
}  // namespace zel::test
