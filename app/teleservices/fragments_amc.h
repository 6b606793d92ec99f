#pragma once
// The interface XML fragments of the complementary-insurer services: small files of the
// interface directory that the request templates of the teleservice exchange (and host programs)
// take, built from the invoice in progress (the invoice zone) and the main profile.
//
//   OrgAMO.xml     <OrganismeAMO codeRegime="…" codeCaisse="…" codeCentre="…"/>   (1310 f1-3)
//   OrgAMC.xml     <OrganismeAMC numeroAMC="…"/> (1321 f2), empty when the selected
//                  beneficiary's complementary period (group 109) does not cover the reference date
//   Prestation.xml the invoice summary (<Resume>…</Resume>) written at invoice completion, or the
//                  act list of the commitment request (<urn1:Prestation>…</urn1:Prestation>), which
//                  replaces it before that request
//   Contexte.xml   the care context on one line: NatureAssurance, IndicateurMt,
//                  IndicateurParcoursSoins, IndicateurTpRo (urn1: prefix)
//
// Each file is made anew in one write, with no XML declaration, lines ended by CR LF. Values are
// the invoice zone's bytes, but the characters & < > " are written as entities so that a code or
// number holding one still gives a well-formed fragment that the request templates can embed.
// Amounts in hundredths are written with two decimals and '.'; dates AAAAMMJJ as AAAA-MM-JJ.
//
// Callers: the invoice completion writes OrgAMO.xml, OrgAMC.xml and then the summary at its end;
// the rights request (IDB) writes Contexte.xml, the commitment request (CLC) Contexte.xml and its
// act list, before their exchange. Every writer returns 0 (a file that cannot be written is left
// in the trace window, never reported to the caller).
#include <cstdint>

// OrgAMO.xml from the invoice's basic-scheme organism.
int32_t EcrireOrgAMO();
// OrgAMC.xml from the invoice's complementary organism, or empty (see above).
int32_t EcrireOrgAMC();
// Prestation.xml: the invoice summary (date, number, total, amount paid, the acts).
int32_t EcrireResumeFacture();
// Prestation.xml: the act list of the commitment request, from [Standard] `DateRefCLC` and the
// invoice's act lines.
int32_t EcrirePrestationCLC();
// Contexte.xml for the rights request: from the invoice when one is in progress, otherwise the
// default context (10, O, O, O).
int32_t EcrireContexteIDB();
// Contexte.xml for the commitment request: from the invoice; empty without one.
int32_t EcrireContexteCLC();
