/*
 * Turns the sense data a recorder leaves after a failed command into the result codes of this
 * library. Sense bytes are first reduced to a SenseCode of three bytes, whose ASC and ASCQ are
 * then looked up in a sorted constant table by binary search; a pair the table lacks ends as the
 * general error. A second, coarser mapping works from sense byte 2 alone, through its key and flag
 * bits, and does not consult the pair table. LastSenseResult joins the steps of the first mapping
 * for a device. The tables are compile-time constants and the functions keep no state between
 * calls, so only the age of the sense data matters to the order of calls.
 */
#include "devices/recorder/SenseCode.h"

#include "devices/recorder/MMDevice.h"
#include "foundation/ResultCode.h"

#include <algorithm>
#include <iterator>

namespace {

// One entry of the pair table: the two bytes searched for and the result they give. The sense key
// has no place here, so a pair yields the same result whatever key came with it. The rows are
// written as brace lists in member order, so reordering the members would change the meaning of
// the whole table.
struct SenseRow {
    // Leading part of the sort order. Being unsigned, 0xFF sorts after every other value, which
    // puts the library's own pairs at the end of the table.
    uint8_t asc;
    // Decides the order only among rows of equal asc. It is compared exactly, with no wildcard and
    // no ranges: a row for 0x04/0x00 does not stand in for 0x04/0x05.
    uint8_t ascq;
    // Need not be unique: several pairs may give one code, so a result cannot be turned back into
    // the pair it came from.
    Result::Code code;
};

// Result code per (ASC, ASCQ), sorted by ASC then ASCQ, named as SPC-4 and
// MMC-6 name the pairs (T10 ASC/ASCQ list). Pairs that share a code:
//  - 0Ch/01h-03h and 0Ch/0Fh (write errors with reallocation or in the error
//    window) give the general write error;
//  - 51h/00h and 51h/01h give the general codes DiscNotWritable and
//    WrongMedium; 5Dh/01h gives the general MediumError;
//  - FFh/01h and FFh/02h are the library's own pairs of the multi-recorder
//    device: discs not identical and no common write speed; FFh/03h the
//    image recorder's: the image is no longer the file at its path, which
//    gives the general code FileExists.
constexpr SenseRow kSenseRows[] = {
        {0x00, 0x00, Result::SenseNoAdditionalSenseInformation},
        {0x00, 0x06, Result::SenseIOProcessTerminated},
        {0x00, 0x11, Result::SenseAudioPlayOperationInProgress},
        {0x00, 0x12, Result::SenseAudioPlayOperationPaused},
        {0x00, 0x13, Result::SenseAudioPlayOperationSuccessfullyCompleted},
        {0x00, 0x14, Result::SenseAudioPlayOperationStoppedDueToError},
        {0x00, 0x15, Result::SenseNoCurrentAudioStatusToReturn},
        {0x00, 0x16, Result::SenseOperationInProgress},
        {0x00, 0x17, Result::SenseCleaningRequested},
        {0x02, 0x00, Result::SenseNoSeekComplete},
        {0x04, 0x00, Result::SenseLogicalUnitNotReadyCauseNotReportable},
        {0x04, 0x01, Result::SenseLogicalUnitIsInProcessOfBecomingReady},
        {0x04, 0x02, Result::SenseLogicalUnitNotReadyInitializingCommandRequired},
        {0x04, 0x03, Result::SenseLogicalUnitNotReadyManualInterventionRequired},
        {0x04, 0x04, Result::SenseLogicalUnitNotReadyFormatInProgress},
        {0x04, 0x07, Result::SenseLogicalUnitNotReadyOperationInProgress},
        {0x04, 0x08, Result::SenseLogicalUnitNotReadyLongWriteInProgress},
        {0x04, 0x09, Result::SenseLogicalUnitNotReadySelfTestInProgress},
        {0x05, 0x00, Result::SenseLogicalUnitDoesNotRespondToSelection},
        {0x06, 0x00, Result::SenseNoReferencePositionFound},
        {0x07, 0x00, Result::SenseMultiplePeripheralDevicesSelected},
        {0x08, 0x00, Result::SenseLogicalUnitCommunicationFailure},
        {0x08, 0x01, Result::SenseLogicalUnitCommunicationTimeOut},
        {0x08, 0x02, Result::SenseLogicalUnitCommunicationParityError},
        {0x08, 0x03, Result::SenseLogicalUnitCommunicationCrcError},
        {0x08, 0x04, Result::SenseUnreachableCopyTarget},
        {0x09, 0x00, Result::SenseTrackFollowingError},
        {0x09, 0x01, Result::SenseTrackingServoFailure},
        {0x09, 0x02, Result::SenseFocusServoFailure},
        {0x09, 0x03, Result::SenseSpindleServoFailure},
        {0x09, 0x04, Result::SenseHeadSelectFault},
        {0x0A, 0x00, Result::SenseErrorLogOverflow},
        {0x0B, 0x00, Result::SenseWarning},
        {0x0B, 0x01, Result::SenseWarningSpecifiedTemperatureExceeded},
        {0x0B, 0x02, Result::SenseWarningEnclosureDegraded},
        {0x0B, 0x03, Result::SenseWarningBackgroundSelfTestFailed},
        {0x0B, 0x04, Result::SenseWarningBackgroundPreScanDetectedMediumError},
        {0x0C, 0x00, Result::SenseWriteError},
        {0x0C, 0x01, Result::SenseWriteError},
        {0x0C, 0x02, Result::SenseWriteError},
        {0x0C, 0x03, Result::SenseWriteError},
        {0x0C, 0x07, Result::SenseWriteErrorRecoveryNeeded},
        {0x0C, 0x08, Result::SenseWriteErrorRecoveryFailed},
        {0x0C, 0x09, Result::SenseWriteErrorLossOfStreaming},
        {0x0C, 0x0A, Result::SenseWriteErrorPaddingBlocksAdded},
        {0x0C, 0x0F, Result::SenseWriteError},
        {0x0D, 0x00, Result::SenseErrorDetectedByThirdPartyTemporaryInitiator},
        {0x0D, 0x01, Result::SenseThirdPartyDeviceFailure},
        {0x0D, 0x02, Result::SenseCopyTargetDeviceNotReachable},
        {0x0D, 0x03, Result::SenseIncorrectCopyTargetDeviceType},
        {0x0D, 0x04, Result::SenseCopyTargetDeviceDataUnderrun},
        {0x0D, 0x05, Result::SenseCopyTargetDeviceDataOverrun},
        {0x11, 0x00, Result::SenseUnrecoveredReadError},
        {0x11, 0x01, Result::SenseReadRetriesExhausted},
        {0x11, 0x02, Result::SenseErrorTooLongToCorrect},
        {0x11, 0x05, Result::SenseLEcUncorrectableError},
        {0x11, 0x06, Result::SenseCircUnrecoveredError},
        {0x11, 0x0D, Result::SenseDeCompressionCrcError},
        {0x11, 0x0E, Result::SenseCannotDecompressUsingDeclaredAlgorithm},
        {0x11, 0x0F, Result::SenseErrorReadingUpcEanNumber},
        {0x11, 0x10, Result::SenseErrorReadingIsrcNumber},
        {0x11, 0x11, Result::SenseReadErrorLossOfStreaming},
        {0x14, 0x00, Result::SenseRecordedEntityNotFound},
        {0x14, 0x01, Result::SenseRecordNotFound},
        {0x15, 0x00, Result::SenseRandomPositioningError},
        {0x15, 0x01, Result::SenseMechanicalPositioningError},
        {0x15, 0x02, Result::SensePositioningErrorDetectedByReadOfMedium},
        {0x17, 0x00, Result::SenseRecoveredDataWithNoErrorCorrectionApplied},
        {0x17, 0x01, Result::SenseRecoveredDataWithRetries},
        {0x17, 0x02, Result::SenseRecoveredDataWithPositiveHeadOffset},
        {0x17, 0x03, Result::SenseRecoveredDataWithNegativeHeadOffset},
        {0x17, 0x04, Result::SenseRecoveredDataWithRetriesAndOrCircApplied},
        {0x17, 0x05, Result::SenseRecoveredDataUsingPreviousSectorId},
        {0x17, 0x07, Result::SenseRecoveredDataWithoutEccRecommendReassignment},
        {0x17, 0x08, Result::SenseRecoveredDataWithoutEccRecommendRewrite},
        {0x17, 0x09, Result::SenseRecoveredDataWithoutEccDataRewritten},
        {0x18, 0x00, Result::SenseRecoveredDataWithErrorCorrectionApplied},
        {0x18, 0x01, Result::SenseRecoveredDataWithErrorCorrRetriesApplied},
        {0x18, 0x02, Result::SenseRecoveredDataDataAutoReallocated},
        {0x18, 0x03, Result::SenseRecoveredDataWithCirc},
        {0x18, 0x04, Result::SenseRecoveredDataWithLEc},
        {0x18, 0x05, Result::SenseRecoveredDataRecommendReassignment},
        {0x18, 0x06, Result::SenseRecoveredDataRecommendRewrite},
        {0x18, 0x08, Result::SenseRecoveredDataWithLinking},
        {0x1A, 0x00, Result::SenseParameterListLengthError},
        {0x1B, 0x00, Result::SenseSynchronousDataTransferError},
        {0x1D, 0x00, Result::SenseMiscompareDuringVerifyOperation},
        {0x20, 0x00, Result::SenseInvalidCommandOperationCode},
        {0x21, 0x00, Result::SenseLogicalBlockAddressOutOfRange},
        {0x21, 0x01, Result::SenseInvalidElementAddress},
        {0x21, 0x02, Result::SenseInvalidAddressForWrite},
        {0x21, 0x03, Result::SenseInvalidWriteCrossingLayerJump},
        {0x22, 0x00, Result::SenseIllegalFunction},
        {0x24, 0x00, Result::SenseInvalidFieldInCdb},
        {0x24, 0x01, Result::SenseCDBDecryptionError},
        {0x25, 0x00, Result::SenseLogicalUnitNotSupported},
        {0x26, 0x00, Result::SenseInvalidFieldInParameterList},
        {0x26, 0x01, Result::SenseParameterNotSupported},
        {0x26, 0x02, Result::SenseParameterValueInvalid},
        {0x26, 0x03, Result::SenseThresholdParametersNotSupported},
        {0x26, 0x04, Result::SenseInvalidReleaseOfPersistentReservation},
        {0x26, 0x05, Result::SenseDataDecryptionError},
        {0x26, 0x06, Result::SenseTooManyTargetDescriptors},
        {0x26, 0x07, Result::SenseUnsupportedTargetDescriptorTypeCode},
        {0x26, 0x08, Result::SenseTooManySegmentDescriptors},
        {0x26, 0x09, Result::SenseUnsupportedSegmentDescriptorTypeCode},
        {0x26, 0x0A, Result::SenseUnexpectedInexactSegment},
        {0x26, 0x0B, Result::SenseInlineDataLengthExceeded},
        {0x26, 0x0C, Result::SenseInvalidOperationForCopySourceOrDestination},
        {0x26, 0x0D, Result::SenseCopySegmentGranularityViolation},
        {0x27, 0x00, Result::SenseWriteProtected},
        {0x27, 0x01, Result::SenseHardwareWriteProtected},
        {0x27, 0x02, Result::SenseLogicalUnitSoftwareWriteProtected},
        {0x27, 0x03, Result::SenseAssociatedWriteProtect},
        {0x27, 0x04, Result::SensePersistentWriteProtect},
        {0x27, 0x05, Result::SensePermanentWriteProtect},
        {0x27, 0x06, Result::SenseConditionalWriteProtect},
        {0x28, 0x00, Result::SenseNotReadyToReadyChangeMediumMayHaveChanged},
        {0x28, 0x01, Result::SenseImportOrExportElementAccessed},
        {0x28, 0x02, Result::SenseFormatLayerMayHaveChanged},
        {0x29, 0x00, Result::SensePowerOnResetOrBusDeviceResetOccurred},
        {0x29, 0x01, Result::SensePowerOnOccurred},
        {0x29, 0x02, Result::SenseScsiBusResetOccurred},
        {0x29, 0x03, Result::SenseBusDeviceResetFunctionOccurred},
        {0x29, 0x04, Result::SenseDeviceInternalReset},
        {0x29, 0x05, Result::SenseTransceiverModeChangedToSingleEnded},
        {0x29, 0x06, Result::SenseTransceiverModeChangedToLVD},
        {0x2A, 0x00, Result::SenseParametersChanged},
        {0x2A, 0x01, Result::SenseModeParametersChanged},
        {0x2A, 0x02, Result::SenseLogParametersChanged},
        {0x2A, 0x03, Result::SenseReservationsPreempted},
        {0x2A, 0x04, Result::SenseReservationsReleased},
        {0x2A, 0x05, Result::SenseRegistrationsPreempted},
        {0x2B, 0x00, Result::SenseCopyCannotExecuteSinceHostCannotDisconnect},
        {0x2C, 0x00, Result::SenseCommandSequenceError},
        {0x2C, 0x03, Result::SenseCurrentProgramAreaIsNotEmpty},
        {0x2C, 0x04, Result::SenseCurrentProgramAreaIsEmpty},
        {0x2C, 0x06, Result::SensePersistentPreventConflict},
        {0x2E, 0x00, Result::SenseInsufficientTimeForOperation},
        {0x2F, 0x00, Result::SenseCommandsClearedByAnotherInitiator},
        {0x30, 0x00, Result::SenseIncompatibleMediumInstalled},
        {0x30, 0x01, Result::SenseCannotReadMediumUnknownFormat},
        {0x30, 0x02, Result::SenseCannotReadMediumIncompatibleFormat},
        {0x30, 0x03, Result::SenseCleaningCartridgeInstalled},
        {0x30, 0x04, Result::SenseCannotWriteMediumUnknownFormat},
        {0x30, 0x05, Result::SenseCannotWriteMediumIncompatibleFormat},
        {0x30, 0x06, Result::SenseCannotFormatMediumIncompatibleMedium},
        {0x30, 0x07, Result::SenseCleaningFailure},
        {0x30, 0x08, Result::SenseCannotWriteApplicationCodeMismatch},
        {0x30, 0x09, Result::SenseCurrentSessionNotFixatedForAppend},
        {0x30, 0x10, Result::SenseMediumNotFormatted},
        {0x30, 0x11, Result::SenseCannotWriteMediumUnsupportedMediumVersion},
        {0x31, 0x00, Result::SenseMediumFormatCorrupted},
        {0x31, 0x01, Result::SenseFormatCommandFailed},
        {0x31, 0x02, Result::SenseZonedFormattingFailedDueToSpareLinking},
        {0x34, 0x00, Result::SenseEnclosureFailure},
        {0x35, 0x00, Result::SenseEnclosureServicesFailure},
        {0x35, 0x01, Result::SenseUnsupportedEnclosureFunction},
        {0x35, 0x02, Result::SenseEnclosureServicesUnavailable},
        {0x35, 0x03, Result::SenseEnclosureServicesTransferFailure},
        {0x35, 0x04, Result::SenseEnclosureServicesTransferRefused},
        {0x35, 0x05, Result::SenseEnclosureServicesChecksumError},
        {0x37, 0x00, Result::SenseRoundedParameter},
        {0x39, 0x00, Result::SenseSavingParametersNotSupported},
        {0x3A, 0x00, Result::SenseMediumNotPresent},
        {0x3A, 0x01, Result::SenseMediumNotPresentTrayClosed},
        {0x3A, 0x02, Result::SenseMediumNotPresentTrayOpen},
        {0x3A, 0x03, Result::SenseMediumNotPresentLoadable},
        {0x3A, 0x04, Result::SenseMediumNotPresentMediumAuxiliaryMemoryAccessible},
        {0x3B, 0x0D, Result::SenseMediumDestinationElementFull},
        {0x3B, 0x0E, Result::SenseMediumSourceElementEmpty},
        {0x3B, 0x0F, Result::SenseEndOfMediumReached},
        {0x3B, 0x11, Result::SenseMediumMagazineNotAccessible},
        {0x3B, 0x12, Result::SenseMediumMagazineRemoved},
        {0x3B, 0x13, Result::SenseMediumMagazineInserted},
        {0x3B, 0x14, Result::SenseMediumMagazineLocked},
        {0x3B, 0x15, Result::SenseMediumMagazineUnlocked},
        {0x3B, 0x16, Result::SenseMechanicalPositioningOrChangerError},
        {0x3D, 0x00, Result::SenseInvalidBitsInIdentifyMessage},
        {0x3E, 0x00, Result::SenseLogicalUnitHasNotSelfConfiguredYet},
        {0x3E, 0x01, Result::SenseLogicalUnitFailure},
        {0x3E, 0x02, Result::SenseTimeoutOnLogicalUnit},
        {0x3E, 0x03, Result::SenseLogicalUnitFailedSelfTest},
        {0x3E, 0x04, Result::SenseLogicalUnitUnableToUpdateSelfTestLog},
        {0x3F, 0x00, Result::SenseTargetOperatingConditionsHaveChanged},
        {0x3F, 0x01, Result::SenseMicrocodeHasBeenChanged},
        {0x3F, 0x02, Result::SenseChangedOperatingDefinition},
        {0x3F, 0x03, Result::SenseInquiryDataHasChanged},
        {0x3F, 0x04, Result::SenseComponentDeviceAttached},
        {0x3F, 0x05, Result::SenseDeviceIdentifierChanged},
        {0x3F, 0x06, Result::SenseRedundancyGroupCreatedOrModified},
        {0x3F, 0x07, Result::SenseRedundancyGroupDeleted},
        {0x3F, 0x08, Result::SenseSpareCreatedOrModified},
        {0x3F, 0x09, Result::SenseSpareDeleted},
        {0x3F, 0x0A, Result::SenseVolumeSetCreatedOrModified},
        {0x3F, 0x0B, Result::SenseVolumeSetDeleted},
        {0x3F, 0x0C, Result::SenseVolumeSetDeassigned},
        {0x3F, 0x0D, Result::SenseVolumeSetReassigned},
        {0x3F, 0x0E, Result::SenseReportedLunsDataHasChanged},
        {0x3F, 0x0F, Result::SenseEchoBufferOverwritten},
        {0x3F, 0x10, Result::SenseMediumLoadable},
        {0x3F, 0x11, Result::SenseMediumAuxiliaryMemoryAccessible},
        {0x43, 0x00, Result::SenseMessageError},
        {0x44, 0x00, Result::SenseInternalTargetFailure},
        {0x45, 0x00, Result::SenseSelectOrReselectFailure},
        {0x46, 0x00, Result::SenseUnsuccessfulSoftReset},
        {0x47, 0x00, Result::SenseScsiParityError},
        {0x47, 0x01, Result::SenseDataPhaseCrcErrorDetected},
        {0x47, 0x02, Result::SenseScsiParityErrorDetectedDuringStDataPhase},
        {0x47, 0x03, Result::SenseInformationUnitCrcErrorDetected},
        {0x47, 0x04, Result::SenseAsynchronousInformationProtectionErrorDetected},
        {0x48, 0x00, Result::SenseInitiatorDetectedErrorMessageReceived},
        {0x49, 0x00, Result::SenseInvalidMessageError},
        {0x4A, 0x00, Result::SenseCommandPhaseError},
        {0x4B, 0x00, Result::SenseDataPhaseError},
        {0x4C, 0x00, Result::SenseLogicalUnitFailedSelfConfiguration},
        {0x4E, 0x00, Result::SenseOverlappedCommandsAttempted},
        {0x51, 0x00, Result::DiscNotWritable},
        {0x51, 0x01, Result::WrongMedium},
        {0x53, 0x00, Result::SenseMediumLoadOrEjectFailed},
        {0x53, 0x02, Result::SenseMediumRemovalPrevented},
        {0x55, 0x00, Result::SenseSystemResourceFailure},
        {0x55, 0x02, Result::SenseInsufficientReservationResources},
        {0x55, 0x03, Result::SenseInsufficientResources},
        {0x55, 0x04, Result::SenseInsufficientRegistrationResources},
        {0x57, 0x00, Result::SenseUnableToRecoverTableOfContents},
        {0x5A, 0x00, Result::SenseOperatorRequestOrStateChangeInput},
        {0x5A, 0x01, Result::SenseOperatorMediumRemovalRequest},
        {0x5A, 0x02, Result::SenseOperatorSelectedWriteProtect},
        {0x5A, 0x03, Result::SenseOperatorSelectedWritePermit},
        {0x5B, 0x00, Result::SenseLogException},
        {0x5B, 0x01, Result::SenseThresholdConditionMet},
        {0x5B, 0x02, Result::SenseLogCounterAtMaximum},
        {0x5B, 0x03, Result::SenseLogListCodesExhausted},
        {0x5D, 0x00, Result::SenseFailurePredictionThresholdExceeded},
        {0x5D, 0x01, Result::MediumError},
        {0x5D, 0x02, Result::SenseLogicalUnitFailurePredictionThresholdExceeded},
        {0x5D, 0x03, Result::SenseSpareAreaExhaustionPredictionThresholdExceeded},
        {0x5D, 0xFF, Result::SenseFailurePredictionThresholdExceededFalse},
        {0x5E, 0x00, Result::SenseLowPowerConditionOn},
        {0x5E, 0x01, Result::SenseIdleConditionActivatedByTimer},
        {0x5E, 0x02, Result::SenseStandbyConditionActivatedByTimer},
        {0x5E, 0x03, Result::SenseIdleConditionActivatedByCommand},
        {0x5E, 0x04, Result::SenseStandbyConditionActivatedByCommand},
        {0x63, 0x00, Result::SenseEndOfUserAreaEncounteredOnThisTrack},
        {0x63, 0x01, Result::SensePacketDoesNotFitInAvailableSpace},
        {0x64, 0x00, Result::SenseIllegalModeForThisTrack},
        {0x64, 0x01, Result::SenseInvalidPacketSize},
        {0x65, 0x00, Result::SenseVoltageFault},
        {0x6F, 0x00, Result::SenseCopyProtectionKeyExchangeFailureAuthenticationFailure},
        {0x6F, 0x01, Result::SenseCopyProtectionKeyExchangeFailureKeyNotPresent},
        {0x6F, 0x02, Result::SenseCopyProtectionKeyExchangeFailureKeyNotEstablished},
        {0x6F, 0x03, Result::SenseReadOfScrambledSectorWithoutAuthentication},
        {0x6F, 0x04, Result::SenseMediumRegionCodeIsMismatchedToLogicalUnitRegion},
        {0x6F, 0x05, Result::SenseDriveRegionMustBePermanentRegionResetCountError},
        {0x6F, 0x06, Result::SenseInsufficientBlockCountForBindingNonceRecording},
        {0x6F, 0x07, Result::SenseConflictInBindingNonceRecording},
        {0x72, 0x00, Result::SenseSessionFixationError},
        {0x72, 0x01, Result::SenseSessionFixationErrorWritingLeadIn},
        {0x72, 0x02, Result::SenseSessionFixationErrorWritingLeadOut},
        {0x72, 0x03, Result::SenseSessionFixationErrorIncompleteTrackInSession},
        {0x72, 0x04, Result::SenseEmptyOrPartiallyWrittenReservedTrack},
        {0x72, 0x05, Result::SenseNoMoreTrackReservationsAllowed},
        {0x72, 0x06, Result::SenseRmzExtensionIsNotAllowed},
        {0x72, 0x07, Result::SenseNoMoreTestZoneExtensionsAreAllowed},
        {0x73, 0x00, Result::SenseCDControlError},
        {0x73, 0x01, Result::SensePowerCalibrationAreaAlmostFull},
        {0x73, 0x02, Result::SensePowerCalibrationAreaIsFull},
        {0x73, 0x03, Result::SensePowerCalibrationAreaError},
        {0x73, 0x04, Result::SenseProgramMemoryAreaUpdateFailure},
        {0x73, 0x05, Result::SenseProgramMemoryAreaIsFull},
        {0x73, 0x06, Result::SenseRmaPmaIsAlmostFull},
        {0x73, 0x10, Result::SenseCurrentPowerCalibrationAreaIsAlmostFull},
        {0x73, 0x11, Result::SenseCurrentPowerCalibrationAreaIsFull},
        {0x73, 0x17, Result::SenseRdzIsFull},
        {0xFF, 0x01, Result::SenseTheDiscsAreNotIdentical},
        {0xFF, 0x02, Result::SenseInvalidWriteSpeed},
        {0xFF, 0x03, Result::FileExists},
};

// Result code per sense key (SPC-4 4.5.6), indexed by the key.
constexpr Result::Code kSenseKeyCodes[16] = {
        Result::SenseNoAdditionalSenseInformation,  // 0h NO SENSE
        Result::UnrecoverableData,                  // 1h RECOVERED ERROR
        Result::NotReady,                           // 2h NOT READY
        Result::MediumError,                        // 3h MEDIUM ERROR
        Result::HardwareError,                      // 4h HARDWARE ERROR
        Result::BadRequest,                         // 5h ILLEGAL REQUEST
        Result::UnitAttention,                      // 6h UNIT ATTENTION
        Result::DataProtect,                        // 7h DATA PROTECT
        Result::EraseCheck,                         // 8h BLANK CHECK
        Result::CheckCondition,                     // 9h vendor specific
        Result::CopyAborted,                        // Ah COPY ABORTED
        Result::AbortedCommand,                     // Bh ABORTED COMMAND
        Result::CheckCondition,                     // Ch obsolete
        Result::VolumeOverflow,                     // Dh VOLUME OVERFLOW
        Result::Miscompare,                         // Eh MISCOMPARE
        Result::Reserved,                           // Fh reserved
};

}  // namespace

// Copies three bytes out of fixed-format sense data, the layout MMDevice::GetSenseData delivers.
// The buffer must hold at least 14 bytes, since index 13 is read. The pointer is not kept, so the
// object stays valid when the buffer is later overwritten or released. The response code in byte 0
// is not examined: descriptor-format sense carries these values at other offsets and would be
// misread here.
SenseCode::SenseCode(const uint8_t* sense)
{
    // Null is accepted as having no sense to read; the constructor then assigns none of the three
    // members.
    if (sense != nullptr) {
        // The whole byte is stored, not just the sense key in its low four bits: bits 7, 6 and 5
        // are the filemark, end-of-medium and incorrect-length flags. Byte 2 of 0x23 is therefore
        // kept as 0x23, although its sense key is 3. Mask with 0x0F before comparing it with a
        // key; SenseKeyToErrorCode takes the byte as it is.
        key = sense[2];
        // Additional sense code, at byte 12 of the fixed format. The bytes skipped before it hold
        // the information field, the additional length and command-specific data.
        asc = sense[12];
        // The qualifier has meaning only together with the ASC before it: 0x01 is "tray closed"
        // after 0x3A but "becoming ready" after 0x04.
        ascq = sense[13];
    }
}

// Gives the three bytes as two-digit upper-case hexadecimal in the order key, ASC, ASCQ. An
// illegal request for an invalid CDB field, 0x05 with 0x24 and 0x00, reads "05/24/00". As the
// first number is the unmasked byte 2, a set flag shows in it: the same sense with the
// incorrect-length bit reads "25/24/00".
KString SenseCode::ToText() const { return KString::FromFormat("%02X/%02X/%02X", key, asc, ascq); }

// Finds the result by ASC and ASCQ alone and ignores the key: 0x3A/0x02 gives
// SenseMediumNotPresentTrayOpen under any key. The pair 0x00/0x00 has a row too and gives
// SenseNoAdditionalSenseInformation, so the answer does not tell whether a command succeeded; ask
// only after an operation has answered false.
int SenseToErrorCode(const SenseCode& sense)
{
    // The binary search below relies on the order of the rows, and a misplaced one could make it
    // miss pairs that are present. Checking at compile time turns such a mistake into a build
    // error, at no cost at run time. A new row must go to its sorted place, not to the end. The
    // check accepts equal neighbours, so it does not catch a pair entered twice; the search would
    // then settle on the first of the two.
    static_assert(std::is_sorted(std::begin(kSenseRows), std::end(kSenseRows),
                                 [](const SenseRow& a, const SenseRow& b) {
                                     // Compares the ASC first and the ASCQ only on a tie, so
                                     // 0x04/0x09 comes before 0x05/0x00. This must stay the same
                                     // order as in the comparison passed to lower_bound, or the
                                     // check would vouch for an order the search does not use.
                                     return a.asc != b.asc ? a.asc < b.asc : a.ascq < b.ascq;
                                 }),
                  "rows must be sorted for the search");
    // Yields the first row that is not below the wanted pair, which is not necessarily a match.
    // For 0x04/0x05, which has no row, it stops at 0x04/0x07; for 0xFF/0x04, beyond the last row,
    // it returns the end.
    auto it = std::lower_bound(std::begin(kSenseRows), std::end(kSenseRows), sense,
                               [](const SenseRow& row, const SenseCode& s) {
                                   // The two parameters differ in type because lower_bound
                                   // compares a table element with the searched value, always in
                                   // that order. This saves building a SenseRow, with a made-up
                                   // result code, just to search for it.
                                   return row.asc != s.asc ? row.asc < s.asc : row.ascq < s.ascq;
                               });
    // The test for the end has to come first, since the end iterator must not be dereferenced. The
    // comparison of both bytes then rejects a row that is merely the next higher one, such as
    // 0x04/0x07 found for 0x04/0x05.
    if (it != std::end(kSenseRows) && it->asc == sense.asc && it->ascq == sense.ascq)
        return it->code;
    // Reached by pairs without a row, for example vendor-specific ones. The pair itself is lost in
    // this result; ToText on the same SenseCode still shows it.
    return Result::GeneralError;
}

// Maps sense byte 2 on its own, without ASC and ASCQ, so the answer is only as fine as the sense
// key. The argument is the raw byte with its flag bits, as SenseCode stores it in key. Every byte
// value has an answer: 0x03 and 0x23 both give MediumError, 0x20 gives IllegalLength and 0x00
// gives SenseNoAdditionalSenseInformation.
int SenseKeyToErrorCode(uint8_t byte2)
{
    // Besides removing the flags, the mask limits the value to 0-15, which is what keeps the index
    // into the sixteen-entry kSenseKeyCodes within bounds.
    const uint8_t key = byte2 & 0x0F;
    // The flags count only when the key reports no error of its own. With another key they are
    // dropped: 0x45, end of medium with ILLEGAL REQUEST, gives BadRequest.
    if (key == 0) {
        // Bit 7, the filemark flag. The three tests also set a precedence when several flags are
        // up: 0xC0 gives Filemark and 0x60 gives MediumError.
        if (byte2 & 0x80)
            return Result::Filemark;
        // Bit 6 shares its result with sense key 3, so the caller cannot tell the two conditions
        // apart by the code.
        if (byte2 & 0x40)
            return Result::MediumError;  // end of medium
        // Bit 5, the incorrect-length indicator: the length asked for did not match the block
        // length on the medium.
        if (byte2 & 0x20)
            return Result::IllegalLength;
    }
    // Serves every nonzero key, and key 0 when none of the three flags is set. Bit 4 is not
    // tested, so 0x10 gives the same result as 0x00.
    return kSenseKeyCodes[key];
}

namespace DrvLib {

// Reads the sense the device holds at the moment of the call, so call it straight after the
// operation that answered false, before another command can replace that sense. The temporary
// SenseCode copies the bytes it needs, and nothing of the device's buffer is held after the
// return. An unlisted pair comes back as GeneralError, as from SenseToErrorCode.
int LastSenseResult(MMDevice& device) { return SenseToErrorCode(SenseCode(device.GetSenseData())); }

}  // namespace DrvLib
