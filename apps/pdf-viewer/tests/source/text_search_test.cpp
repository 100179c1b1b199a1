// Searching on the worker: the matches of a search, cold or answered from the
// on-disk text index after a reopen, equal those of the text layers; the
// index narrows a search to the pages that may hold the query and survives
// damage; the worker answers a search in slices.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "pdf_fixtures.h"
#include "source/open_document.h"
#include "source/page_text.h"
#include "source/source_worker.h"
#include "source/text_index.h"
#include "source/text_search.h"

namespace pdf::source {
namespace {

using testing::FixturePage;
using testing::FixtureSpec;
using testing::TempDir;

class TextSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::isolate_home();
    if (shared_pdfium() == nullptr) GTEST_SKIP() << "PDFium not found: set VELYN_PDFIUM_LIB to libpdfium.so";
    FixtureSpec spec;
    spec.pages = {
        FixturePage{612, 792, {"The harbour master signs the log", "Straße and STRASSE are not one word"}},
        FixturePage{612, 792, {"İstanbul ferries leave at dawn", "the cathedral's bells"}},
        FixturePage{612, 792, {}},
        FixturePage{612, 792, {"ΣΟΦΙΑ reads the map of the harbour", "scattered catalogue of cats"}},
        FixturePage{612, 792, {"the end of the survey: zephyrquill"}},
    };
    write_pdf(dir_ / "survey.pdf", spec);
  }

  std::unique_ptr<WorkerDocument> open() {
    auto opened = open_document(dir_ / "survey.pdf");
    EXPECT_TRUE(opened && opened->worker);
    return opened && opened->worker ? std::move(opened->worker) : nullptr;
  }

  // What matching every plan page's text layer finds, as the viewer did
  // before searches moved to the worker.
  static std::vector<PageMatch> layer_matches(WorkerDocument& doc, std::string_view query, SearchOptions options) {
    std::vector<PageMatch> all;
    for (std::uint64_t p = 0; p < doc.plan.size() && all.size() < kMaxMatches; ++p) {
      SharedTextLayer layer = read_text_layer(doc, p);
      auto found = match_chars(*layer, find_matches(layer->text, query, options, kMaxMatches - all.size()), p + 1);
      all.insert(all.end(), found.begin(), found.end());
    }
    return all;
  }

  // A whole search through slices of at most one page each.
  static std::vector<PageMatch> worker_matches(WorkerDocument& doc, std::string_view query, SearchOptions options) {
    SearchText request{1, 1, std::string(query), options, 0, 0};
    std::vector<PageMatch> all;
    for (int slices = 0; slices < 100; ++slices) {
      const TextSearched slice = search_text_slice(doc, request, std::chrono::steady_clock::now());
      EXPECT_EQ(slice.first_page, request.first_page);
      all.insert(all.end(), slice.matches.begin(), slice.matches.end());
      if (slice.complete) return all;
      request.first_page = slice.next_page;
      request.found += slice.matches.size();
    }
    ADD_FAILURE() << "the search never completed";
    return all;
  }

  static void index_all(WorkerDocument& doc) {
    doc.page_shown = true;
    for (int step = 0; step < 1000 && index_step(doc); ++step) {
    }
    ASSERT_FALSE(index_step(doc));
  }

  TempDir dir_;
};

struct Query {
  const char* text;
  SearchOptions options;
};
const Query kQueries[] = {
    {"harbour", {}},        {"HARBOUR", {false, true}}, {"the", {true, false}},       {"the", {}},
    {"cat", {true, false}}, {"cat", {}},                {"straße", {}},               {"STRASSE", {false, true}},
    {"istanbul", {}},       {"i̇stanbul", {}},           {"σοφια", {}},                {"zephyrquill", {true, true}},
    {"of", {}},             {"  map of  ", {}},         {"cathedral's", {true, false}}, {"nowhere", {}},
};

TEST_F(TextSearchTest, WorkerMatchesEqualTheLayersColdAndFromTheIndexAfterAReopen) {
  auto first = open();
  ASSERT_TRUE(first);
  // A plan that repeats and reorders pages: matches follow plan positions.
  ASSERT_TRUE(resolve_plan(*first, {PlanEntry{"source-5", 5, std::nullopt}, PlanEntry{"source-1", 1, std::nullopt},
                                     PlanEntry{"page-a", 4, std::nullopt}, PlanEntry{"source-4", 4, std::nullopt},
                                     PlanEntry{"source-2", 2, std::nullopt}, PlanEntry{"source-3", 3, std::nullopt}}));
  for (const Query& q : kQueries) {
    SCOPED_TRACE(q.text);
    EXPECT_EQ(worker_matches(*first, q.text, q.options), layer_matches(*first, q.text, q.options));
  }
  EXPECT_FALSE(worker_matches(*first, "harbour", {}).empty());

  index_all(*first);
  const auto hash = first->source_text(0).hash();
  ASSERT_TRUE(hash);
  const auto file = text_index_path(*hash);
  EXPECT_TRUE(std::filesystem::exists(file)) << file;
  first.reset();

  // The same bytes opened again find the index complete once hashed: the
  // search is narrowed to the pages that may hold the query.
  auto again = open();
  ASSERT_TRUE(again);
  index_all(*again);
  TextIndex* index = again->source_text(0).index();
  ASSERT_NE(index, nullptr);
  EXPECT_TRUE(index->complete());
  EXPECT_EQ(index->candidate_pages("zephyrquill", {}), (std::vector<std::size_t>{4}));
  EXPECT_EQ(index->candidate_pages("HARBOUR", {}), (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(index->candidate_pages("HARBOUR", {false, true}), (std::vector<std::size_t>{}));
  EXPECT_EQ(index->candidate_pages("of", {}), std::nullopt);  // too short to narrow
  for (const Query& q : kQueries) {
    SCOPED_TRACE(q.text);
    EXPECT_EQ(worker_matches(*again, q.text, q.options), layer_matches(*again, q.text, q.options));
  }
}

// The text of a PDF opened through a password is searched like any other's
// but never cached on disk, where it would lie unprotected.
TEST_F(TextSearchTest, AProtectedPdfsTextStaysInMemory) {
  if (!testing::encrypt_pdf(dir_ / "survey.pdf", dir_ / "locked.pdf", "user-secret")) {
    GTEST_SKIP() << "qpdf could not encrypt the fixture";
  }
  const auto cache = std::filesystem::path(std::getenv("XDG_CACHE_HOME"));
  const auto files_in_cache = [&] {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(cache, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      n += it->is_regular_file() ? 1 : 0;
    }
    return n;
  };
  std::filesystem::remove_all(cache);
  const velyn::Secret password("user-secret");
  auto opened = open_document(dir_ / "locked.pdf", &shared_pdfium, &password);
  ASSERT_TRUE(opened && opened->worker);
  index_all(*opened->worker);
  EXPECT_EQ(worker_matches(*opened->worker, "zephyrquill", {}).size(), 1u);
  EXPECT_EQ(files_in_cache(), 0u) << "a protected PDF's text was written under " << cache;

  auto plain = open();  // the same text unprotected is cached: the probe sees files
  ASSERT_TRUE(plain);
  index_all(*plain);
  EXPECT_GT(files_in_cache(), 0u);
}

TEST(TextIndexFile, ADamagedOrForeignFileIsStartedAnew) {
  TempDir dir;
  const auto path = dir / "index.sqlite3";
  {
    auto index = TextIndex::open(path, 3);
    ASSERT_TRUE(index);
    index->store(1, "kept text");
    ASSERT_TRUE(index->flush());
  }
  {
    auto reopened = TextIndex::open(path, 3);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->text(1), "kept text");
    EXPECT_EQ(reopened->first_missing(), 0u);
    EXPECT_EQ(reopened->first_missing(1), 2u);
  }
  {
    auto other_count = TextIndex::open(path, 4);  // not this source's index
    ASSERT_TRUE(other_count);
    EXPECT_FALSE(other_count->contains(1));
  }
  testing::write_text_file(path, std::string(4096, 'x'));  // not a database at all
  auto fresh = TextIndex::open(path, 3);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->contains(1));
  fresh->store(0, "a new start");
  EXPECT_TRUE(fresh->flush());
}

// Through the process-wide worker: slices arrive until the last; a search of a
// document no longer active completes with nothing.
TEST_F(TextSearchTest, TheWorkerAnswersASearchUntilItsLastSlice) {
  auto client = *SourceClient::open();
  ASSERT_TRUE(client->open_document(dir_ / "survey.pdf"));
  std::optional<RasterDocumentId> doc;
  std::map<std::uint64_t, std::vector<PageMatch>> found;
  std::map<std::uint64_t, bool> complete;
  std::map<std::uint64_t, std::uint64_t> next_page;  // where each search's next slice must start
  const auto pump = [&](auto done) {
    for (int i = 0; i < 4000 && !done(); ++i) {
      for (SourceReply& reply : client->poll()) {
        if (auto* opened = std::get_if<Opened>(&reply)) doc = opened->opened.raster_document;
        if (auto* slice = std::get_if<TextSearched>(&reply)) {
          // In order and without gaps; slices not collected yet come merged into one.
          EXPECT_EQ(slice->first_page, next_page[slice->search_id]);
          next_page[slice->search_id] = slice->next_page;
          auto& m = found[slice->search_id];
          m.insert(m.end(), slice->matches.begin(), slice->matches.end());
          complete[slice->search_id] = slice->complete;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  pump([&] { return doc.has_value(); });
  ASSERT_TRUE(doc);
  ASSERT_TRUE(client->activate(*doc));
  ASSERT_TRUE(client->search(*doc, 2, "the", {true, false}));
  pump([&] { return complete[2]; });
  ASSERT_TRUE(complete[2]);
  ASSERT_EQ(found[2].size(), 7u);
  EXPECT_EQ(found[2].front().page, 1u);
  EXPECT_EQ(found[2].back().page, 5u);

  ASSERT_TRUE(client->release(*doc));
  ASSERT_TRUE(client->search(*doc, 3, "harbour", {}));
  pump([&] { return complete[3]; });
  EXPECT_TRUE(found[3].empty());
}

}  // namespace
}  // namespace pdf::source
