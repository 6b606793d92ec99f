#pragma once
// The teletransmission mailbox: POP3 and SMTP servers, logins, passwords, the mailbox address
// (per practitioner, in "Internet.par" of the application folder), and the ports and TLS switch
// (section "Paramètres" of the teletransmission profile).
//
// Teletransmission profile: key Application_télétransmission of "Paramètres" (default the
// application folder + "ThelvaneOSX.exe"), its extension (a "." among the last four characters)
// replaced by ".ini".
// Practitioner section of "Internet.par": ADELI of section PS, else "0" + Identifiant of PS,
// every "/" replaced by ".".
//   POP_server, POP_Login, Mail_Addr, SMTP_server, ESMTP_Login    63 characters
//   POP_Password(+_2), ESMTP_Password(+_2)   scrambled "Enc" keys, 16 characters each: the
//                                             first 16 characters, then the rest under "_2"
//   POP_port (110, 995 with TLS), SMTP_port (25, 465 with TLS), SSL ("O" or absent)
//
// Passwords are password controls: never shown, an empty field keeps the recorded password, and
// the typed text reaches no trace and no file but its scrambled keys.
#include <cstdint>

// "Paramétrage BAL FSE de télétransmission": the dialog's result (0 cancelled).
int32_t DlgBALTeletransmission(int64_t fenetre);
