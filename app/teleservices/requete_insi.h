#pragma once
// The national health identifier service (INSi): the INS of a patient and its reference identity
// traits, asked of the statutory insurer's teleservice in three ways:
//   - by patient card (templates INSVenv.txt / INSVbody.txt): the beneficiary of the read card,
//     with the patient card's assertion; the INS found goes to Patient.par as `INS` of the
//     beneficiary's section. When the service does not find the person and the usual name
//     differs from the birth name, the request goes once more with the usual name as
//     [Bénéficiaire] `Nom_naissance`, a transient key deleted when the query ends;
//   - by identity traits (INSSenv.txt / INSSbody.txt) and by INS and traits (INSRenv.txt /
//     INSRbody.txt): the identity the traits entry put into [Standard]; a list of first names
//     ('+', ',' or ';' separated) is tried one name at a time, then all of them joined by
//     blanks, until the service finds the person; the list key is given back as it was.
//
// Settings, section [INSi] of the main profile: Automatique (the card query after each patient
// card read), Authentification_mutuelle (mutual TLS: no practitioner assertion, envelopes
// INSAMVenv.txt, INSAMSenv.txt, INSAMRenv.txt), Debug (the menu queries run through the report
// runner and print), URL, Host, Rootcert, Envelope, Body.
//
// The answer goes to Patient_INS.par of the interface folder (0600: it holds the patient's
// identity), from its first section line on, each line ended by CR LF; as XML too when
// [Paramètres] `FluxXML` is "O". Its [INS] `Code` "00" means the person was found.
//
// In mutual-authentication mode the patient card's assertion names the practitioner with the
// number's first character '8' written '4': the issuer is given to the assertion builder as it
// is; [PS] `ADELI` of the profile is never rewritten for it, so nothing is left changed when a
// query stops half-way.
#include <cstddef>
#include <cstdint>

// The three queries: 1 done (a person not found included), 0 failed or cancelled (reported).
int32_t INSi_RequeteCarte(int64_t fenetre);
int32_t INSi_RequeteTraits(int64_t fenetre);
int32_t INSi_RequeteINS(int64_t fenetre);
// The card query after a patient card read, its answer buffer freed after it.
int32_t INSi_RequetePatient(int64_t fenetre);
// Frees the answer buffer of the last query; 1.
int32_t INSi_LibererReponse();
// Removes Patient_INS.par.
void INSi_EffacerReponse();
// Patient_INS.par made afresh from the answer text: its lines from the first section line
// ("[...]") on, each followed by CR LF. The number of bytes before that line in `avant` (the
// whole text when it has none). 1, 0 when the file cannot be made.
int32_t INSi_EcrireReponsePar(const char* reponse, std::size_t* avant = nullptr);
// The request headers in the window: the card's beneficiary with its régime, caisse and centre;
// the name and first name of the traits.
void INSi_EcrireEnteteCarte(int64_t fenetre);
void INSi_EcrireEnteteTraits(int64_t fenetre);
// The mode dialog (command 6400): "Automatique" and "Authentification_mutuelle" of [INSi]; 1
// confirmed.
int32_t INSi_DialogueMode(int64_t fenetre);

// What the queries call in other subsystems, replaceable by tests.
struct ServicesINSi {
  // 1 when the card-signature library is loaded.
  int32_t (*pelv_charge)() = nullptr;
  // 1 when the practitioner's assertion (slot 3, with attributes) is valid or could be built.
  int32_t (*assertion_cps)() = nullptr;
  // 1 when a patient card is in the reader; 1 when it is the read patient's.
  int32_t (*carte_orbile_presente)() = nullptr;
  int32_t (*carte_orbile_patient)() = nullptr;
  // The patient card's assertion with this issuer; 1 built.
  int32_t (*assertion_orbile)(const char* emetteur) = nullptr;
  // The electronic patient-card mode: on; its authentication still valid; the card
  // application's assertion written (1).
  int32_t (*ecarte_active)() = nullptr;
  int32_t (*ecarte_valide)() = nullptr;
  int32_t (*assertion_appli_carte)() = nullptr;
  // The teleservice exchange with flag word 0x8: 0 done, else its failure; the text in
  // `resultat`.
  int (*echanger)(int64_t fenetre, char* resultat, int32_t taille) = nullptr;
  // The identity traits entry, alone or with the INS: 1 defined in [Standard].
  int32_t (*definir_traits)(int64_t fenetre) = nullptr;
  int32_t (*definir_traits_ins)(int64_t fenetre) = nullptr;
};
// Installs the services (null members keep theirs); answers those in place before.
ServicesINSi INSi_DefinirServices(const ServicesINSi& services);

// Puts the queries in place: commands 6400, 7400, 8400 and 9400, and the card commands' automatic
// query and answer removal.
void INSi_Installer();
