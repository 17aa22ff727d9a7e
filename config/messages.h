// messages.h -- the catalogue's texts by name. The program fetches every
// user-visible text by these numbers; the wording is the catalogue's own.
#pragma once

#include <cstdint>

namespace qm {

enum class Message : int32_t {
  kNone = 0,                 // no message
  // Counts in result and summary lines.
  kMessages = 1,             // " messages,"
  kLinksMade = 2,            // " links made."
  kSubjects = 3,             // " subjects,"
  kLinksMadeBySubject = 4,   // " links made by subject."
  kAreasLinked = 5,          // " areas linked,"
  // Area decisions, after the area's name.
  kExcluded = 6,
  kNoLiveMessage = 7,
  kNothingRecent = 8,
  kBaseTypeNotLinked = 9,
  kKindNeverLinked = 10,
  kEchomailNotLinked = 11,
  kNetmailNotLinked = 12,
  kLocalNotLinked = 13,
  kCarbonCopiesNotLinked = 14,
  kEscapePressed = 15,
  kOutOfMemory = 16,         // followed by the memory, kBytesKept, the count, kLinkedPartly
  kUnknownArea = 17,
  kDamagedMessage = 18,      // "Damaged message #"
  kAccessDenied = 19,
  kNothingToLink = 21,
  // Tosser configurations: not found / not usable, by tosser.
  kFastEchoNotFound = 22,
  kFastEchoNotUsable = 23,
  kGEchoNotFound = 24,
  kGEchoNotUsable = 25,
  kAreasBbsNotFound = 26,
  kAreasBbsNotUsable = 27,
  kIMailNotFound = 28,
  kIMailNotUsable = 29,
  kFMailNotFound = 30,
  kFMailNotUsable = 31,
  kWaterGateNotFound = 32,
  kWaterGateNotUsable = 33,
  kAltairNotFound = 34,
  kAltairNoAreas = 35,
  kCannotOpen = 36,          // " - cannot open", then the file name
  kFileMissingOrLocked = 37,
  kIn = 38,                  // " in"
  kSkipped = 39,
  kBadIndexEntry = 40,
  kPointsToBadHeader = 41,
  kBadHeaderSignature = 42,
  kMessageNumberOpen = 43,   // " (message #"
  kMessageNumberClose = 44,  // ") in "
  kLinksNotWritten = 45,
  kMsgAreaNotLinked = 46,
  kBytesKept = 47,
  kCircleFound = 48,
  kCircleNoted = 49,
  kCrashMailNotUsable = 50,
  kFidoconfigNotUsable = 51,
  kLinkedPartly = 52,
  kHelpRange = 499,          // "first,last" pairs of the help text's lines
  // Results a run reports honestly.
  kAreasNotLinked = 2000,    // one or more areas could not be linked (exit code 4)
  kMsgDirectoryMissing = 2001,
  kUnknownArgument = 2002,
  kConfigUnreadable = 2003,
  // A base directory that cannot be written: "DIR[2020]<chooser>[2023]",
  // the chooser a switch, the variable, or 2021, 2022 or 2200.
  kBaseNotWritable = 2020,
  kChosenByProgram = 2021,
  kChosenByState = 2022,
  kChosenByUserState = 2200,
  kBaseNotWritableEnd = 2023,
  // A fidoconfig include line that was not followed.
  kIncludeCircular = 2024,
  kIncludeMissing = 2025,
  // A fidoconfig line too long to read: "FILE, line N[2140]".
  kConfigLineTooLong = 2140,
  // Why a tosser's configuration was not recognised (logged):
  // "FILE[2030], field[2032] <offset>[2033..2037]", or with "[2031] <n>" for
  // an area record in place of 2030.
  kRejectedHeader = 2030,
  kRejectedRecord = 2031,
  kRejectedAtOffset = 2032,
  kRejectedCutShort = 2033,
  kRejectedUnexpected = 2034,
  kRejectedSizeMismatch = 2035,
  kRejectedNoKey = 2036,
  kRejectedNoAreas = 2037,
  kSquishDamagedMessage = 2040,     // "Damaged Squish message #"
  kSquishBaseHeaderUnusable = 2041, // then the data file's name and the reason
  // A damaged index: "[2090] in X.jdx: <pos>[2091] in X.jhr: <pos>[39]".
  kRepeatedIndexEntry = 2090,
  kPointsToHeaderRead = 2091,
  // "[2090] in X.sqi: <pos>[2150] <number>[39]": a second message with one number.
  kRepeatsNumber = 2150,
  // Replies linked to parents before the window (LinkOlderParents).
  kOlderParentsLinked = 2100,
  kOlderParentsMissing = 2101,
  // "[2160] <switch>": a switch that takes a value was given none.
  kSwitchWithoutValue = 2160,
  // "[2161] <configuration file>": TosserType was not set, FastEcho taken.
  kTosserTypeAssumed = 2161,
  // "<not found message>[2162] <file>": the file that was looked for.
  kLookedFor = 2162,
  // "AREA[2163] <file>": the system refused for lack of permission.
  kPermissionDenied = 2163,
  // A fidoconfig without ImportLog: where hpt names the areas with new mail.
  kNoImportLog = 2164,
  // "/CHANGED": the record of the bases after the last run (quillmar.chg).
  kSnapshotsDamaged = 2165,      // "[2165] <file>[2166]": read as "everything changed"
  kSnapshotsDamagedEnd = 2166,
  kSnapshotsNotWritten = 2167,   // "[2167] <file>"
  kNothingChanged = 2168,        // no base changed since the last run
  // Hudson bases: "[AREA:][2230..2233]#N[38] FILE: (reason)[39 or 2234]".
  kHudsonDamagedMessage = 2230,
  kHudsonRepeatedNumber = 2231,
  kHudsonIndexDiffers = 2232,
  kHudsonHeaderHolds = 2234,
  kHudsonBaseUnusable = 2235,   // "AREA[2235] FILE: reason"
  kHudsonCountsDiffer = 2236,   // "AREA[2236] (what each file holds)"
  // Help lines of the Hudson switches (the help screen lists them).
  kHelpHudsonBoard = 2245,
  kHelpHudsonSubjectBoard = 2246,
  // "AREA[2247]": a board area whose base folder nobody named.
  kHudsonNoFolder = 2247,
  // "VALUE[2248]": a "/HB" value that names no board of a folder.
  kHudsonBadBoardValue = 2248,
};

constexpr int32_t MessageNumber(Message m) { return static_cast<int32_t>(m); }

}  // namespace qm
