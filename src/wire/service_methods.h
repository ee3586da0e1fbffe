// The 44 service methods in registration order: the scan service's first 21, the control
// service's 11, then the scan service's last 12. SCAN(Method) names a method of
// IZelScanService, CONTROL(Method) one of IZelScanServiceControl; the method name is also
// the last segment of its request path.
#pragma once

#define ZEL_SERVICE_METHODS(SCAN, CONTROL)       \
    SCAN(CreateScanSession)                      \
    SCAN(CloseScanSession)                       \
    SCAN(StartScanSession)                       \
    SCAN(StopScanSession)                        \
    SCAN(PauseScanSession)                       \
    SCAN(ResumeScanSession)                      \
    SCAN(AppendScanSessionTarget)                \
    SCAN(SetScanSessionOption)                   \
    SCAN(SetScanSessionSignLib)                  \
    SCAN(SetScanSessionTrustFilePathList)        \
    SCAN(SetScanSessionTrustFileExtList)         \
    SCAN(SetScanSessionTrustFileTypeList)        \
    SCAN(QueryScanSessionStatus)                 \
    SCAN(QueryScanSessionStatusEx)               \
    SCAN(QueryScanSessionMalwareThreats)         \
    SCAN(QueryScanSessionFilevirusThreats)       \
    SCAN(QueryScanSessionSysrepThreats)          \
    SCAN(ProcessScanSessionResult)               \
    SCAN(QueryScanSessionThreatProcessResult)    \
    SCAN(QueryNeedReboot)                        \
    SCAN(QueryScanSessionPaths)                  \
    CONTROL(QueryDovEngineInfo)                  \
    CONTROL(QueryDovSignInfo)                    \
    CONTROL(SetFileEngineOption)                 \
    CONTROL(QueryFileEngineOption)               \
    CONTROL(SetGlobalFilter)                     \
    CONTROL(QueryGlobalFilter)                   \
    CONTROL(QueryLastScanTime)                   \
    CONTROL(QueryContextMenu)                    \
    CONTROL(SetContextMenu)                      \
    CONTROL(QueryDisableDiskAutoRun)             \
    CONTROL(SetDisableDiskAutoRun)               \
    SCAN(StartUpdateEngine)                      \
    SCAN(EndUpdateEngine)                        \
    SCAN(SetProgressOption)                      \
    SCAN(QueryProgressInfo)                      \
    SCAN(QueryScannedOjectItems)                 \
    SCAN(QueryProcessResultInfo)                 \
    SCAN(QueryFullDiskScanInfo)                  \
    SCAN(QueryFullDiskScanInfoEx)                \
    SCAN(QueryScanSessionFilevirusThreatsEx)     \
    SCAN(RestoreFilesList)                       \
    SCAN(CreateCloudScanSession)                 \
    SCAN(SetScanLauchWay)
