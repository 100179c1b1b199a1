#pragma once
// The ids of the viewer's accessibility nodes: the tree (accessibility_tree.h)
// gives them, the semantic actions (semantic_actions.h) answer to them.
// Scripts and assistive technology name controls by these texts, so they
// never change meaning. Ids built from records (pages, comments, signatures)
// last as long as the record; index ids (matches, outline entries) only mean
// something for the tree they came from.
#include <string_view>

namespace pdf_app::access_id {

// Toolbar
inline constexpr std::string_view kToolbar = "pdf.toolbar";
inline constexpr std::string_view kOpen = "pdf.open";
inline constexpr std::string_view kSave = "pdf.save";
inline constexpr std::string_view kPreviousPage = "pdf.previous-page";
inline constexpr std::string_view kNextPage = "pdf.next-page";
inline constexpr std::string_view kZoomOut = "pdf.zoom-out";
inline constexpr std::string_view kZoomIn = "pdf.zoom-in";
inline constexpr std::string_view kFit = "pdf.fit";
inline constexpr std::string_view kSearchOpen = "pdf.search.open";
inline constexpr std::string_view kToggleRail = "pdf.toggle-rail";
inline constexpr std::string_view kToggleSidebar = "pdf.toggle-sidebar";
inline constexpr std::string_view kToolPrefix = "pdf.tool:";      // + tool id + 1
inline constexpr std::string_view kSwatchPrefix = "pdf.swatch:";  // + stored colour name

// Page rail and content
inline constexpr std::string_view kPages = "pdf.pages";
inline constexpr std::string_view kPagePrefix = "pdf.page:";  // + plan entry id
// The page as shown on the canvas, with its text (identity only).
inline constexpr std::string_view kPageViewPrefix = "pdf.page-view:";  // + plan entry id
inline constexpr std::string_view kMarkPrefix = "pdf.mark:";  // + annotation or signature id, on its page
inline constexpr std::string_view kContent = "pdf.content";
// A link on a page shown: + plan entry id + ":" + the link's index on its page.
inline constexpr std::string_view kLinkPrefix = "pdf.link:";
// The question before a web or mail link opens.
inline constexpr std::string_view kLinkPrompt = "pdf.link-prompt";
inline constexpr std::string_view kLinkPromptOpen = "pdf.link-prompt.open";
inline constexpr std::string_view kLinkPromptCancel = "pdf.link-prompt.cancel";

// The banner offering the review the opened PDF carries.
inline constexpr std::string_view kReviewBanner = "pdf.review-banner";
inline constexpr std::string_view kReviewBannerRestore = "pdf.review-banner.restore";
inline constexpr std::string_view kReviewBannerDismiss = "pdf.review-banner.dismiss";

// Search bar
inline constexpr std::string_view kSearchInput = "pdf.search.input";
inline constexpr std::string_view kWholeWord = "pdf.search.whole-word";
inline constexpr std::string_view kCaseSensitive = "pdf.search.case-sensitive";
inline constexpr std::string_view kSearchCount = "pdf.search.count";
inline constexpr std::string_view kSearchResults = "pdf.search.results";
inline constexpr std::string_view kMatchPrefix = "pdf.match:";  // + index from 0

// Review sidebar
inline constexpr std::string_view kTabPrefix = "pdf.tab:";
inline constexpr std::string_view kTabNames[] = {"comments", "contents", "signatures"};  // by SidebarTab
inline constexpr std::string_view kOutlinePrefix = "pdf.outline:";  // + index from 0
inline constexpr std::string_view kCommentPrefix = "pdf.comment:";  // + comment id + "." + verb
inline constexpr std::string_view kSigner = "pdf.signer";
inline constexpr std::string_view kSignatureModePrefix = "pdf.signature-mode:";
inline constexpr std::string_view kModeNames[] = {"type", "draw"};  // by SignatureMode
inline constexpr std::string_view kSignatureUse = "pdf.signature.use";
inline constexpr std::string_view kSignaturePrefix = "pdf.signature:";  // + signature id + "." + verb

// Verbs after a comment's or a signature's id.
inline constexpr std::string_view kOpenVerb = "open";
inline constexpr std::string_view kEditVerb = "edit";
inline constexpr std::string_view kReplyVerb = "reply";
inline constexpr std::string_view kResolveVerb = "resolve";
inline constexpr std::string_view kDeleteVerb = "delete";

// The password prompt: its field (a password input, whose text is never
// exposed), its Open button and the refusal of a wrong password.
inline constexpr std::string_view kPassword = "pdf.password";
inline constexpr std::string_view kPasswordOpen = "pdf.password.open";
inline constexpr std::string_view kPasswordRefused = "pdf.password.refused";

// The screen without a document
inline constexpr std::string_view kEmptyHeading = "pdf.empty.heading";
inline constexpr std::string_view kEmptyLoading = "pdf.empty.loading";
inline constexpr std::string_view kEmptyError = "pdf.empty.error";

}  // namespace pdf_app::access_id
