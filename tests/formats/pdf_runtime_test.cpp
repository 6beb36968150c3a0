// The reader core's runtime: block pool runs, arenas, pointer and fixed stacks, stream windows,
// the error exit and the entry points' life cycle.
#include <string>

#include "pdf_support.h"

using namespace pdftest;

namespace {

// Free counts are compared with a value taken once the file is open, so blocks that opening may
// hold don't disturb the sums. The pool is then broken up on purpose: a run needs neighbouring
// free blocks, so the number of free blocks alone doesn't decide whether a request fits.
TEST(PdfPool, LargeRequestTakesConsecutiveBlocksAndScatteredBlocksFail) {
  OpenFile f("%PDF-1.4\n");
  ASSERT_EQ(f.code(), 0);
  int start_free = tavpdf_pool_free_count();
  unsigned char* a = nullptr;
  std::size_t got = 0;
  // Five bytes short of three blocks is rounded up to whole blocks, so got comes back as the full
  // three block sizes, not the size asked for.
  int run = tavpdf_pool_alloc(-1, 3 * kPdfBlockSize - 5, &a, &got);
  ASSERT_GE(run, 0);
  EXPECT_EQ(got, 3 * kPdfBlockSize);
  EXPECT_EQ(tavpdf_pool_block(run).run_length, 3);
  EXPECT_EQ(tavpdf_pool_free_count(), start_free - 3);
  tavpdf_pool_release(run, false);
  EXPECT_EQ(tavpdf_pool_free_count(), start_free);

  // Take every free block one by one, then free every second one: plenty free, no run of two.
  std::vector<int> singles;
  // Each one-byte request costs a whole block, and a negative answer is the only sign that the
  // pool has run out.
  for (;;) {
    int r = tavpdf_pool_alloc(-1, 1, &a, &got);
    if (r < 0) break;
    singles.push_back(r);
  }
  EXPECT_EQ(tavpdf_pool_free_count(), 0);
  for (std::size_t i = 0; i < singles.size(); i += 2) tavpdf_pool_release(singles[i], false);
  EXPECT_GT(tavpdf_pool_free_count(), 100);
  EXPECT_LT(tavpdf_pool_alloc(-1, 2 * kPdfBlockSize, &a, &got), 0);
  // A single block still fits between two taken neighbours, so the refusal above comes from the
  // missing run, not from a lack of space.
  EXPECT_GE(tavpdf_pool_alloc(-1, kPdfBlockSize, &a, &got), 0);
  // An arena asking for the same gets error 13.
  EXPECT_EQ(tavpdf_protect([] { tavpdf_alloc(2 * kPdfBlockSize); }), kTavPdfMemory);
}

// Two requests of 40000 bytes don't share a block, so the ten take ten blocks. The larger one adds
// a run of four, which makes the 14 counted below, and one release of the arena has to give back
// single blocks and the long run alike.
TEST(PdfPool, ReleasingAWholeChainFreesEveryRun) {
  OpenFile f("%PDF-1.4\n");
  ASSERT_EQ(f.code(), 0);
  int start_free = tavpdf_pool_free_count();
  PdfArena arena;
  for (int i = 0; i < 10; ++i) ASSERT_NE(tavpdf_arena_alloc(&arena, 40000), nullptr);
  ASSERT_NE(tavpdf_arena_alloc(&arena, 200000), nullptr);  // a run of four blocks
  EXPECT_EQ(tavpdf_pool_free_count(), start_free - 14);
  tavpdf_arena_release(&arena);
  EXPECT_EQ(tavpdf_pool_free_count(), start_free);
}

// The arena is fresh, so the three small requests lie one after another and the pointer
// differences show the rounded sizes: 3 becomes 8 and 9 becomes 16. A request of 0 bytes still
// gets a place, directly after the second.
TEST(PdfArena, AllocationsAreRoundedToEightBytes) {
  OpenFile f("%PDF-1.4\n");
  ASSERT_EQ(f.code(), 0);
  PdfArena arena;
  auto* a = static_cast<unsigned char*>(tavpdf_arena_alloc(&arena, 3));
  auto* b = static_cast<unsigned char*>(tavpdf_arena_alloc(&arena, 9));
  auto* c = static_cast<unsigned char*>(tavpdf_arena_alloc(&arena, 0));
  EXPECT_EQ(b - a, 8);
  EXPECT_EQ(c - b, 16);
  tavpdf_arena_release(&arena);
}

TEST(PdfStack, ChunkHolds16379PointersThenASecondOpens) {
  OpenFile f("%PDF-1.4\n");
  ASSERT_EQ(f.code(), 0);
  // The stack work runs in a protected call because tavpdf_alloc reports a lack of memory by
  // leaving through the error exit, which tavpdf_protect turns into a return code.
  int code = tavpdf_protect([] {
    PdfPointerStack stack;
    tavpdf_stack_init(&stack);
    void* p = tavpdf_alloc(8);
    // Null and p alternate so that the peek across the chunk border can tell the two sides apart:
    // the full chunk ends on a null, the new one starts with p.
    for (std::uint32_t i = 0; i < kPdfStackChunkItems; ++i) tavpdf_stack_push(&stack, i % 2 ? p : nullptr);
    EXPECT_EQ(kPdfStackChunkItems, 16379u);
    EXPECT_EQ(tavpdf_stack_chunks(&stack), 1);
    tavpdf_stack_push(&stack, p);
    EXPECT_EQ(tavpdf_stack_chunks(&stack), 2);
    EXPECT_EQ(tavpdf_stack_peek(&stack, 0), p);
    EXPECT_EQ(tavpdf_stack_peek(&stack, 1), nullptr);  // item 16378 was even
    EXPECT_EQ(tavpdf_stack_pop(&stack), p);
    EXPECT_EQ(tavpdf_stack_chunks(&stack), 1);
    for (std::uint32_t i = 0; i < kPdfStackChunkItems; ++i) tavpdf_stack_pop(&stack);
    // The stack is empty here and answers null, which is also a value it can hold. A caller that
    // pushes nulls can't take a null as proof of the end.
    EXPECT_EQ(tavpdf_stack_pop(&stack), nullptr);
    tavpdf_stack_release(&stack);
  });
  EXPECT_EQ(code, 0);
}

// The storage is the caller's own array, so no document or pool is needed. The refused third push
// leaves the two stored items as they were.
TEST(PdfStack, FixedStackRefusesPastItsCapacity) {
  void* items[2];
  PdfFixedStack s{items, 2, 0};
  int a = 0;
  EXPECT_TRUE(tavpdf_fixed_push(&s, &a));
  EXPECT_TRUE(tavpdf_fixed_push(&s, &a));
  EXPECT_FALSE(tavpdf_fixed_push(&s, &a));
  EXPECT_EQ(tavpdf_fixed_pop(&s), &a);
  EXPECT_EQ(tavpdf_fixed_pop(&s), &a);
  EXPECT_EQ(tavpdf_fixed_pop(&s), nullptr);
}

TEST(PdfWindow, ReadsForwardBackwardAndSeeksAcrossWindows) {
  std::string content;
  for (int i = 0; i < 10000; ++i) content += static_cast<char>('a' + i % 26);
  OpenFile f(content);
  ASSERT_EQ(f.code(), 0);
  int code = run_on_file([&](PdfSource* s) {
    // A failing ASSERT in this lambda returns from the lambda only. The protected call then still
    // answers 0 and the test goes on after it.
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(tavpdf_source_get(s), content[static_cast<std::size_t>(i)]);
    tavpdf_source_seek(s, 0, SEEK_END);
    EXPECT_EQ(tavpdf_source_get(s), -1);
    for (int i = 9999; i >= 0; --i) ASSERT_EQ(tavpdf_source_previous(s), content[static_cast<std::size_t>(i)]);
    EXPECT_EQ(tavpdf_source_previous(s), -1);
    tavpdf_source_seek(s, 4090, SEEK_SET);
    unsigned char block[20];
    EXPECT_EQ(tavpdf_source_read(s, block, 20), 20u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 20), content.substr(4090, 20));
    // Five bytes before the end is offset 9995. The read asks for 20, gets the 5 that are left and
    // stops at 10000.
    tavpdf_source_seek(s, -5, SEEK_END);
    EXPECT_EQ(tavpdf_source_read(s, block, 20), 5u);
    // The pushed-back byte moves the position back by one and wins over the file's own byte there,
    // which is 'p' (9999 % 26 is 15).
    tavpdf_source_unget(s, 'Z');
    EXPECT_EQ(tavpdf_source_tell(s), 9999);
    EXPECT_EQ(tavpdf_source_get(s), 'Z');
    // A sub-range stops at its own end.
    PdfSource* part = tavpdf_file_source(9990, 100);
    // Only ten of the 10000 bytes lie after offset 9990, so the requested length of 100 is cut to
    // 10.
    EXPECT_EQ(part->window.length, 10);
  });
  EXPECT_EQ(code, 0);
}

TEST(PdfEntry, ErrorExitReleasesArenasAndStackAndCloseStaysSafe) {
  OpenFile f("%PDF-1.4\nno cross-reference here\n");
  ASSERT_EQ(f.code(), 0);
  TavPdfDocumentRecord record;
  EXPECT_EQ(tavpdf_page_count(&record), kTavPdfSyntax);
  // Compared with the size of the whole pool, so a block still held by an arena or a stack would
  // show.
  EXPECT_EQ(tavpdf_pool_free_count(), kPdfBlockCount);
  EXPECT_FALSE(tavpdf_state().arenas_live);
  TavPdfChainNode* head = nullptr;
  EXPECT_EQ(tavpdf_get_page(1, &head), kTavPdfSyntax);  // the document cannot be used any more
  EXPECT_EQ(head, nullptr);
  // The failed document still has to be closed; a second close finds nothing open and also answers
  // 0.
  EXPECT_EQ(tavpdf_close(), 0);
  EXPECT_EQ(tavpdf_close(), 0);
  EXPECT_FALSE(tavpdf_state().open);
  EXPECT_EQ(tavpdf_state().pool, nullptr);
  EXPECT_EQ(tavpdf_state().file, nullptr);
}

TEST(PdfEntry, OpenOfAMissingPathAnswersMinusOneAndKeepsNothing) {
  EXPECT_EQ(tavpdf_open("/nonexistent/dir/file.pdf"), -1);
  EXPECT_EQ(tavpdf_state().pool, nullptr);
  EXPECT_FALSE(tavpdf_state().open);
  TavPdfDocumentRecord record;
  // With no document open, an entry point answers with the I/O code, and close still succeeds.
  EXPECT_EQ(tavpdf_page_count(&record), kTavPdfIO);
  EXPECT_EQ(tavpdf_close(), 0);
}

TEST(PdfEntry, ErrorsInsideATextObjectSkipOnlyTypeAndUnsupported) {
  OpenFile f("%PDF-1.4\n");
  ASSERT_EQ(f.code(), 0);
  struct Case {
    int code;
    bool skipped;
  };
  const Case cases[] = {{kTavPdfType, true},           {kTavPdfUnsupported, true},     {kTavPdfSyntax, false},
                        {kTavPdfStackOverflow, false}, {kTavPdfStackUnderflow, false}, {kTavPdfIO, false},
                        {kTavPdfMemory, false}};
  for (const Case& c : cases) {
    bool skipped = false;
    // With text_object set, a skippable error arrives as PdfOperatorSkipped, is caught here, and
    // the protected call ends normally with 0. Any other error passes this handler and comes out
    // as the return value of tavpdf_protect.
    int code = tavpdf_protect([&] {
      tavpdf_state().text_object = true;
      try {
        tavpdf_error(c.code);
      } catch (const PdfOperatorSkipped& e) {
        skipped = true;
        EXPECT_EQ(e.code, c.code);
      }
      tavpdf_state().text_object = false;
    });
    // An error that leaves the lambda jumps over the reset at its end, so the flag is cleared here
    // as well.
    tavpdf_state().text_object = false;
    EXPECT_EQ(skipped, c.skipped) << c.code;
    EXPECT_EQ(code, c.skipped ? 0 : c.code) << c.code;
    if (code != 0) break;  // the document is gone after an exit
  }
}

TEST(PdfEntry, EntryPointsClearTheTextAndCompatibilityFlags) {
  OpenFile f("%PDF-1.4\n");
  ASSERT_EQ(f.code(), 0);
  // Both flags are set by hand, as if left over from earlier work; the entry point must not
  // inherit them.
  tavpdf_state().text_object = true;
  tavpdf_state().compatibility = true;
  TavPdfDocumentRecord record;
  // Without the flags cleared the syntax error would have been passed over.
  EXPECT_EQ(tavpdf_page_count(&record), kTavPdfSyntax);
  EXPECT_FALSE(tavpdf_state().text_object);
  EXPECT_FALSE(tavpdf_state().compatibility);
}

}  // namespace
