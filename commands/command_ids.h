// Every command identifier the program shares, as constants named after the identifier:
// "ck.editor.edit.Undo" is ck::editor::edit::Undo. Only some are registered (command_table.h);
// executing another one only logs that it is unknown.
#pragma once

namespace ck::global {
// The texts serve as keys of the command map, so a lookup needs the exact spelling, case and
// punctuation included. Compare identifiers as strings: == between two of these constants compares
// addresses, not text.
inline constexpr const char* RemoveEditFocus = "ck.global.RemoveEditFocus";
inline constexpr const char* ReinitReloadedProfiles = "ck.global.ReinitReloadedProfiles";
inline constexpr const char* ShowSettings = "ck.global.ShowSettings";
inline constexpr const char* ShowHotkeys = "ck.global.ShowHotkeys";
inline constexpr const char* ShowQuickGuide = "ck.global.ShowQuickGuide";
inline constexpr const char* ShowUpdateProfiles = "ck.global.ShowUpdateProfiles";
inline constexpr const char* CheckForUpdates = "ck.global.CheckForUpdates";
inline constexpr const char* ShowMetadata = "ck.global.ShowMetadata";
} // namespace ck::global

namespace ck::browser {
// A dot opens a namespace, while an underscore stays inside the last part of the name. This
// identifier therefore has three parts and lives directly in ck::browser.
inline constexpr const char* BatchExport_BrowserSelection_OrContext =
    "ck.browser.BatchExport_BrowserSelection_OrContext";
} // namespace ck::browser

namespace ck::browser::BatchExport {
// Here BatchExport is a namespace, which gives these identifiers four parts. The name is thereby
// taken: a constant called plain BatchExport could not be added to ck::browser.
inline constexpr const char* Tree_Directory = "ck.browser.BatchExport.Tree_Directory";
inline constexpr const char* Project_Contextual = "ck.browser.BatchExport.Project_Contextual";
} // namespace ck::browser::BatchExport

namespace ck::browser::view {
// ck::editor::view has a FunctionPanel too. The second part of the text keeps the two keys apart,
// but using-directives for both namespaces would make the short name ambiguous.
inline constexpr const char* FunctionPanel = "ck.browser.view.FunctionPanel";
// Showing and hiding are separate identifiers, so a caller asks for a definite result without
// knowing the current state.
inline constexpr const char* ShowFoldersPanel = "ck.browser.view.ShowFoldersPanel";
inline constexpr const char* ShowProjectsPanel = "ck.browser.view.ShowProjectsPanel";
inline constexpr const char* HideFoldersPanel = "ck.browser.view.HideFoldersPanel";
inline constexpr const char* HideProjectsPanel = "ck.browser.view.HideProjectsPanel";
inline constexpr const char* SwitchMaximizeClient = "ck.browser.view.SwitchMaximizeClient";
inline constexpr const char* ShowStatusBar = "ck.browser.view.ShowStatusBar";
inline constexpr const char* HideStatusBar = "ck.browser.view.HideStatusBar";
// The status bar has a switch beside its show and hide identifiers here; ck::editor::view has only
// the latter two.
inline constexpr const char* SwitchStatusBar = "ck.browser.view.SwitchStatusBar";
} // namespace ck::browser::view

namespace ck::browser::tools {
inline constexpr const char* AddDirToFavorites = "ck.browser.tools.AddDirToFavorites";
inline constexpr const char* RemoveDirFromFavorites = "ck.browser.tools.RemoveDirFromFavorites";
inline constexpr const char* EditProject = "ck.browser.tools.EditProject";
inline constexpr const char* SwitchShowHiddenFolders = "ck.browser.tools.SwitchShowHiddenFolders";
} // namespace ck::browser::tools

namespace ck::browser::catalog {
inline constexpr const char* AddProject = "ck.browser.catalog.AddProject";
// A command has a single descriptor, with one action, one hotkey and one set of predicates. The
// selected and the contextual form need an identifier each if any of these is to differ.
inline constexpr const char* DeleteProject_Selected = "ck.browser.catalog.DeleteProject_Selected";
// A long literal moves to the next line whole and is not split, so a text search for the full
// identifier still finds it.
inline constexpr const char* DeleteProject_Contextual =
    "ck.browser.catalog.DeleteProject_Contextual";
inline constexpr const char* RenameProject_Contextual =
    "ck.browser.catalog.RenameProject_Contextual";
inline constexpr const char* DuplicateProject_Contextual =
    "ck.browser.catalog.DuplicateProject_Contextual";
// The four Add identifiers pair two sources, SelectedFiles and ContextFile, with two targets,
// ContextProject and NewProject. A new source or target needs one identifier for each combination.
inline constexpr const char* Add_SelectedFiles_To_ContextProject =
    "ck.browser.catalog.Add_SelectedFiles_To_ContextProject";
inline constexpr const char* Add_SelectedFiles_To_NewProject =
    "ck.browser.catalog.Add_SelectedFiles_To_NewProject";
inline constexpr const char* Add_ContextFile_To_ContextProject =
    "ck.browser.catalog.Add_ContextFile_To_ContextProject";
inline constexpr const char* Add_ContextFile_To_NewProject =
    "ck.browser.catalog.Add_ContextFile_To_NewProject";
inline constexpr const char* Remove_SelectedFiles_FromProject =
    "ck.browser.catalog.Remove_SelectedFiles_FromProject";
// The plural ContextFiles is part of this key, whereas the Add and Relink identifiers have
// ContextFile.
inline constexpr const char* Remove_ContextFiles_FromProject =
    "ck.browser.catalog.Remove_ContextFiles_FromProject";
inline constexpr const char* Relink_ContextFile = "ck.browser.catalog.Relink_ContextFile";
} // namespace ck::browser::catalog

namespace ck::browser::clip {
// Short names such as Copy and Paste say little alone; written with the namespace, as clip::Copy,
// they stay clear at the call.
inline constexpr const char* Copy = "ck.browser.clip.Copy";
inline constexpr const char* Copy_Contextual = "ck.browser.clip.Copy_Contextual";
inline constexpr const char* Paste = "ck.browser.clip.Paste";
inline constexpr const char* Paste_Contextual = "ck.browser.clip.Paste_Contextual";
} // namespace ck::browser::clip

namespace ck::browser::grid {
inline constexpr const char* Edit = "ck.browser.grid.Edit";
inline constexpr const char* Edit_Contextual = "ck.browser.grid.Edit_Contextual";
// Exists only in the contextual form, as does MoveToTrash_Contextual below, so there is no plain
// name to fall back on.
inline constexpr const char* Variants_Contextual = "ck.browser.grid.Variants_Contextual";
inline constexpr const char* SelectAll = "ck.browser.grid.SelectAll";
inline constexpr const char* InvertSelection = "ck.browser.grid.InvertSelection";
inline constexpr const char* RefreshBrowserImages = "ck.browser.grid.RefreshBrowserImages";
inline constexpr const char* ShowEditHistory = "ck.browser.grid.ShowEditHistory";
inline constexpr const char* ClearEditHistory = "ck.browser.grid.ClearEditHistory";
// The suffix is _Ctx here, not the _Contextual used by the other identifiers of this namespace,
// and the text follows the constant.
inline constexpr const char* ClearEditHistory_Ctx = "ck.browser.grid.ClearEditHistory_Ctx";
// One identifier for each value, because the run's arguments have no field for a rating. A key
// built from a number must stay within 1 to 5: 3 gives "ck.browser.grid.SetRating_3", while 0 and
// 6 match nothing. Clearing is ResetRating, not a zero.
inline constexpr const char* SetRating_1 = "ck.browser.grid.SetRating_1";
inline constexpr const char* SetRating_2 = "ck.browser.grid.SetRating_2";
inline constexpr const char* SetRating_3 = "ck.browser.grid.SetRating_3";
inline constexpr const char* SetRating_4 = "ck.browser.grid.SetRating_4";
inline constexpr const char* SetRating_5 = "ck.browser.grid.SetRating_5";
inline constexpr const char* ResetRating = "ck.browser.grid.ResetRating";
// Numbered like SetRating_1 to SetRating_5, but the counterpart of ResetRating is spelt
// FilterRatingReset, with the verb last.
inline constexpr const char* FilterRating_1 = "ck.browser.grid.FilterRating_1";
inline constexpr const char* FilterRating_2 = "ck.browser.grid.FilterRating_2";
inline constexpr const char* FilterRating_3 = "ck.browser.grid.FilterRating_3";
inline constexpr const char* FilterRating_4 = "ck.browser.grid.FilterRating_4";
inline constexpr const char* FilterRating_5 = "ck.browser.grid.FilterRating_5";
inline constexpr const char* FilterRatingReset = "ck.browser.grid.FilterRatingReset";
inline constexpr const char* PreviewImage = "ck.browser.grid.PreviewImage";
// The same four arrow names appear in ck::editor::tools and ck::fs_preview, which makes twelve
// separate keys. Registering one set does nothing for the others.
inline constexpr const char* ArrowUp = "ck.browser.grid.ArrowUp";
inline constexpr const char* ArrowDown = "ck.browser.grid.ArrowDown";
inline constexpr const char* ArrowLeft = "ck.browser.grid.ArrowLeft";
inline constexpr const char* ArrowRight = "ck.browser.grid.ArrowRight";
// A second set of arrow identifiers within this namespace. Both the Key_ prefix and the Cmd ending
// belong to the text, so these never match ArrowUp to ArrowRight.
inline constexpr const char* Key_ArrowUpCmd = "ck.browser.grid.Key_ArrowUpCmd";
inline constexpr const char* Key_ArrowDownCmd = "ck.browser.grid.Key_ArrowDownCmd";
inline constexpr const char* Key_ArrowLeftCmd = "ck.browser.grid.Key_ArrowLeftCmd";
inline constexpr const char* Key_ArrowRightCmd = "ck.browser.grid.Key_ArrowRightCmd";
inline constexpr const char* Key_Return = "ck.browser.grid.Key_Return";
inline constexpr const char* SetSquareGrid = "ck.browser.grid.SetSquareGrid";
inline constexpr const char* SetProportionalGrid = "ck.browser.grid.SetProportionalGrid";
inline constexpr const char* ShowDescription = "ck.browser.grid.ShowDescription";
inline constexpr const char* MoveToTrash_Contextual = "ck.browser.grid.MoveToTrash_Contextual";
} // namespace ck::browser::grid

namespace ck::editor {
// Each way of ending has its own identifier, since a run's arguments have no field for accepting
// or cancelling. The outcome is a suffix here and a prefix in ApplyPluginEdits and
// CancelPluginEdits.
inline constexpr const char* CloseEditor_Apply = "ck.editor.CloseEditor_Apply";
inline constexpr const char* CloseEditor_Cancel = "ck.editor.CloseEditor_Cancel";
inline constexpr const char* ApplyPluginEdits = "ck.editor.ApplyPluginEdits";
inline constexpr const char* CancelPluginEdits = "ck.editor.CancelPluginEdits";
inline constexpr const char* DeactivateCrop_Apply = "ck.editor.DeactivateCrop_Apply";
inline constexpr const char* DeactivateCrop_Cancel = "ck.editor.DeactivateCrop_Cancel";
// Batch export is part of the last name here, with no nested namespace as under ck::browser.
inline constexpr const char* BatchExport_CurrentEditorContext =
    "ck.editor.BatchExport_CurrentEditorContext";
inline constexpr const char* BatchExport_AllEditorContexts =
    "ck.editor.BatchExport_AllEditorContexts";
} // namespace ck::editor

namespace ck::editor::edit {
// A command started through Command::execute runs on a later turn of the event loop, so code that
// executes one of these and reads the edit straight away still gets the old one.
inline constexpr const char* ResetAll = "ck.editor.edit.ResetAll";
inline constexpr const char* Undo = "ck.editor.edit.Undo";
inline constexpr const char* Redo = "ck.editor.edit.Redo";
inline constexpr const char* RestoreLastSession = "ck.editor.edit.RestoreLastSession";
} // namespace ck::editor::edit

namespace ck::editor::tools {
// The preset identifiers have no selected and contextual forms. CommandArgs can carry a preset id,
// so one command can serve both a given preset and the selected one.
inline constexpr const char* AddNewPreset = "ck.editor.tools.AddNewPreset";
inline constexpr const char* DeletePreset = "ck.editor.tools.DeletePreset";
inline constexpr const char* ImportPreset = "ck.editor.tools.ImportPreset";
inline constexpr const char* ExportPreset = "ck.editor.tools.ExportPreset";
inline constexpr const char* RenamePreset = "ck.editor.tools.RenamePreset";
inline constexpr const char* RewritePreset = "ck.editor.tools.RewritePreset";
inline constexpr const char* AddSnapshot = "ck.editor.tools.AddSnapshot";
inline constexpr const char* ApplySnapshot = "ck.editor.tools.ApplySnapshot";
// Snapshots do come in two forms: CommandArgs has no field to name a snapshot.
inline constexpr const char* DeleteSnapshot_Selected = "ck.editor.tools.DeleteSnapshot_Selected";
inline constexpr const char* DeleteSnapshot_Contextual =
    "ck.editor.tools.DeleteSnapshot_Contextual";
inline constexpr const char* SaveEditsToSnapshot_Contextual =
    "ck.editor.tools.SaveEditsToSnapshot_Contextual";
inline constexpr const char* SwitchLargeThumbnails = "ck.editor.tools.SwitchLargeThumbnails";
inline constexpr const char* ApplyPresetToFilmstrip = "ck.editor.tools.ApplyPresetToFilmstrip";
inline constexpr const char* ApplySnapshotToFilmstrip = "ck.editor.tools.ApplySnapshotToFilmstrip";
inline constexpr const char* ToggleLikePreset = "ck.editor.tools.ToggleLikePreset";
inline constexpr const char* ArrowUp = "ck.editor.tools.ArrowUp";
inline constexpr const char* ArrowDown = "ck.editor.tools.ArrowDown";
inline constexpr const char* ArrowLeft = "ck.editor.tools.ArrowLeft";
inline constexpr const char* ArrowRight = "ck.editor.tools.ArrowRight";
} // namespace ck::editor::tools

namespace ck::editor::view {
inline constexpr const char* FixedZoom = "ck.editor.view.FixedZoom";
inline constexpr const char* ShowPreview = "ck.editor.view.ShowPreview";
inline constexpr const char* FunctionPanel = "ck.editor.view.FunctionPanel";
inline constexpr const char* ToolsPanel = "ck.editor.view.ToolsPanel";
inline constexpr const char* ShowPresetsPanel = "ck.editor.view.ShowPresetsPanel";
inline constexpr const char* HidePresetsPanel = "ck.editor.view.HidePresetsPanel";
// Show is doubled in this name and stands after Hide in the next. Constant and text agree, so a
// change to one has to be made to the other and to its users.
inline constexpr const char* ShowShowSnapshotsPanel = "ck.editor.view.ShowShowSnapshotsPanel";
inline constexpr const char* HideShowSnapshotsPanel = "ck.editor.view.HideShowSnapshotsPanel";
inline constexpr const char* SwitchMaximizeClient = "ck.editor.view.SwitchMaximizeClient";
// Two identifiers allow a key press to run one command and its release the other. A single command
// with both onPress and onRelease set would run the same action twice.
inline constexpr const char* ActivatePreviewOriginalPanel =
    "ck.editor.view.ActivatePreviewOriginalPanel";
inline constexpr const char* DeactivatePreviewOriginalPanel =
    "ck.editor.view.DeactivatePreviewOriginalPanel";
// The inspector and the filmstrip each have a switch and a hide identifier but none for showing.
inline constexpr const char* SwitchInspector = "ck.editor.view.SwitchInspector";
inline constexpr const char* SwitchClipping = "ck.editor.view.SwitchClipping";
inline constexpr const char* SwitchCrop = "ck.editor.view.SwitchCrop";
inline constexpr const char* HideInspector = "ck.editor.view.HideInspector";
inline constexpr const char* HideFilmstrip = "ck.editor.view.HideFilmstrip";
inline constexpr const char* SwitchFilmstrip = "ck.editor.view.SwitchFilmstrip";
inline constexpr const char* SwitchUtilityPanel = "ck.editor.view.SwitchUtilityPanel";
inline constexpr const char* ShowStatusBar = "ck.editor.view.ShowStatusBar";
inline constexpr const char* HideStatusBar = "ck.editor.view.HideStatusBar";
} // namespace ck::editor::view

namespace ck::editor::clip {
// Close in wording to ck::editor::strip, yet separate keys: CopyCurrentEdits here, CopyEdits
// there, and likewise ApplyCurrentToFilmstrip and ApplyEditsToFilmstrip.
inline constexpr const char* CopyCurrentEdits = "ck.editor.clip.CopyCurrentEdits";
inline constexpr const char* PasteToCurrentEdits = "ck.editor.clip.PasteToCurrentEdits";
inline constexpr const char* ApplyCurrentToFilmstrip = "ck.editor.clip.ApplyCurrentToFilmstrip";
} // namespace ck::editor::clip

namespace ck::editor::strip {
inline constexpr const char* CopyEdits = "ck.editor.strip.CopyEdits";
inline constexpr const char* PasteEdits = "ck.editor.strip.PasteEdits";
inline constexpr const char* ApplyEditsToFilmstrip = "ck.editor.strip.ApplyEditsToFilmstrip";
// Shares its short name with the AddSnapshot of ck::editor::tools; only the namespace tells them
// apart.
inline constexpr const char* AddSnapshot = "ck.editor.strip.AddSnapshot";
inline constexpr const char* Export = "ck.editor.strip.Export";
} // namespace ck::editor::strip

namespace ck::fs_preview {
// The underscore belongs to the namespace as well as to the text, so this prefix has no further
// dot: "ck.fs_preview.ArrowUp" has three parts.
inline constexpr const char* ArrowUp = "ck.fs_preview.ArrowUp";
inline constexpr const char* ArrowDown = "ck.fs_preview.ArrowDown";
inline constexpr const char* ArrowLeft = "ck.fs_preview.ArrowLeft";
inline constexpr const char* ArrowRight = "ck.fs_preview.ArrowRight";
} // namespace ck::fs_preview

namespace ck::variants {
// Stands under ck directly, not under ck::browser, although the grid has Variants_Contextual.
inline constexpr const char* Cancel = "ck.variants.Cancel";
} // namespace ck::variants
