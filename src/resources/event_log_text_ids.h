// Ids of the event-log texts in the string table; shared by the resource script and the code.
#pragma once

// The ids form one consecutive run from 101 to 126. Each value must match its entry in the
// resource script's string table, and a new text needs a number not used here.
#define IDS_STR_UNZIP                         101
#define IDS_STR_LOG_UNDO                      102
#define IDS_STR_LOG_UNERROR                   103
#define IDS_STR_LOG_IGNORE                    104
// From here most actions have a pair of ids: the plain text, and a _FAILED text with the next
// number.
#define IDS_STR_LOG_CLEAR                     105
#define IDS_STR_LOG_CLEAR_FAILED              106
#define IDS_STR_LOG_DELETE                    107
#define IDS_STR_LOG_DELETE_FAILED             108
#define IDS_STR_LOG_REBOOT_DEL                109
#define IDS_STR_LOG_REBOOT_DEL_FAILED         110
#define IDS_STR_LOG_REBOOT_CLEAR              111
#define IDS_STR_LOG_REBOOT_CLEAR_FAILED       112
#define IDS_STR_LOG_RENAME_FILE               113
#define IDS_STR_LOG_RENAME_FILE_FAILED        114
#define IDS_STR_LOG_UNKNOW_TYPE               115
#define IDS_STR_LOG_STARTSCAN_AUTO            116
#define IDS_STR_LOG_STARTSCAN_SELF            117
#define IDS_STR_LOG_SCAN_END                  118
#define IDS_STR_LOG_SCAN_SELF_END             119
#define IDS_STR_LOG_QUARANTINE_SUCCEED        120
#define IDS_STR_LOG_QUARANTINE_FAILED         121
#define IDS_STR_LOG_QUARANTINE_REBOOT_SUCCEED 122
#define IDS_STR_LOG_QUARANTINE_REBOOT_FAILED  123
#define IDS_STR_LOG_FILE_NO_EXIST             124
#define IDS_STR_LOG_VIRUS_FOUND               125
#define IDS_STR_LOG_VIRUS_HANDLING            126
