// The invoice formatting (formatage_factures.h).
#include "formatage_factures.h"

#include <cstring>

#include "appel_script.h"
#include "cadre_kob.h"
#include "cadre_operation.h"
#include "champs_restants.h"
#include "codec_zone.h"
#include "controles_arguments.h"
#include "controles_facture.h"
#include "cp1252.h"
#include "enregistrements_b2.h"
#include "hote_script.h"
#include "pont_script.h"
#include "recherches_b2.h"
#include "remplissage_b2.h"
#include "services_attendus.h"
#include "zone_memoire.h"
#include "zone_sortie.h"

namespace kob {

namespace {

using namespace thelvane::cp1252;

constexpr int MODULE = MODULE_FORMATAGE;
constexpr const char* NOM_OPERATION = "KOB_FormaterFactures";

// The skeleton text goes into the first "2A" record at position 68 (offset 67), 6 bytes: the
// text from its third character.
constexpr uint64_t POS_TEXTE_SQUELETTE = 67;
// Together with the two characters skipped at the start of the text, these six give the minimum of
// 8 below.
constexpr uint64_t LG_TEXTE_SQUELETTE = 6;
constexpr uint8_t LG_TEXTE_SQUELETTE_MIN = 8;
// The certification script receives the first 9 characters of the replacement script's text.
constexpr std::size_t LG_TEXTE_CERTIF = 9;

// The text goes in as an argument of "%s", so a percent sign inside it is printed and not read as
// a format.
void trace(const char* texte) { tracer(MODULE, NIVEAU_DEBUG, "%s", texte); }
// Hands the status back unchanged, so a build step can trace its result in the same statement that
// returns it.
Statut resultat(Statut s) {
  tracer(MODULE, NIVEAU_DEBUG, "usResultat = 0x%04x", s);
  return s;
}

// The securing mode as the scripts receive it: the character read as a decimal number.
int32_t numero_mode(char cModeSecur) { return cModeSecur - '0'; }

bool type_factures_accepte(char c) { return c == '1' || c == '2' || c == '3'; }
// '4' is not a mode: the accepted values jump from '3' to '5'.
bool mode_accepte(char c) { return c == '0' || c == '1' || c == '2' || c == '3' || c == '5'; }
// These are the modes that go through securiser_certifie, the one place that writes the flux
// character into the records. For '0' and '2' the flux is neither checked nor written.
bool mode_avec_flux(char c) { return c == '1' || c == '3' || c == '5'; }
bool flux_accepte(char c) { return c == 'D' || c == 'R' || c == 'T'; }

// Stops at the first wrong character, in the order type, mode, flux. A call with '1', '0' and a
// blank flux passes, because mode '0' needs no flux; the same blank with mode '1' gives
// KOB_ERR_ARGUMENT.
Statut controler_arguments(char type, char mode, char flux) {
  if (!type_factures_accepte(type)) {
    tracer(MODULE_CONTROLES, NIVEAU_ERREUR, "Type de factures incorrect (%c)", type);
    return KOB_ERR_ARGUMENT;
  }
  if (!mode_accepte(mode)) {
    tracer(MODULE_CONTROLES, NIVEAU_ERREUR, "Mode de securisation incorrect (%c)", mode);
    return KOB_ERR_ARGUMENT;
  }
  if (mode_avec_flux(mode) && !flux_accepte(flux)) {
    tracer(MODULE_CONTROLES, NIVEAU_ERREUR, "Type de flux incorrect (%c)", flux);
    return KOB_ERR_ARGUMENT;
  }
  return KOB_OK;
}

// Steps 5 to 9 of the request: the private copy of the input, its controls and the output.
Statut formater(char type, char mode, char flux, const uint8_t* entree, uint64_t taille,
                uint8_t** sortie, uint64_t* taille_sortie) {
  // The caller's input is const, while the controls may shorten the zone they work on, hence a
  // copy. It belongs to this function and is freed at its end on success and on failure alike.
  auto* copie = static_cast<uint8_t*>(allouer(taille));
  if (copie == nullptr) return KOB_ERR_MEMOIRE;
  std::memcpy(copie, entree, taille);
  uint8_t* bloc = copie;
  uint64_t lg = taille;
  // The descriptor points at the locals bloc and lg, so a length changed by the controls is still
  // seen when zone_entree is later passed by value.
  ZData zone_entree{1, &bloc, &lg};
  ZoneScript zone;
  Statut s = zone.enregistrer(copie, taille, 1, NOM_ZONE_ENTREE);
  uint8_t famille = 0;
  // The controls may shorten the copy (the groups never processed go) and register it again.
  if (s == KOB_OK) s = usFSEControle(mode, type, &famille, zone.adresse_numero(), &zone_entree);
  if (s == KOB_OK) {
    ZData zone_sortie{1, sortie, taille_sortie};
    s = usFSEMEFParamOut(mode, flux, famille, type, &zone_sortie, zone_entree);
  }
  // The registration goes before the copy it designates; the other way round, a registered zone
  // would briefly point at freed memory.
  zone.liberer();
  liberer(copie);
  return s;
}

// Writes the skeleton text into the first "2A" record of the part, over blanks only.
Statut ecrire_texte_squelette(PositionZData debut, uint64_t lg, ZData sortie,
                              const Squelette& squelette) {
  // The search moves p, so it starts from a copy of the part's first position.
  PositionZData p = debut;
  if (usRechercheTypeB2(sortie, lg, "2A", &p) != KOB_OK) {
    tracer(MODULE, NIVEAU_ERREUR, "Pas d'enregistrement 2A pour le texte du squelette");
    return KOB_FIN_ZONE;
  }
  // With the text "AB123456" the pointer skips "AB" and the six bytes "123456" land at offsets 67
  // to 72 of the record. The length check made when the skeleton was read guarantees that these
  // six characters exist.
  const auto* texte = reinterpret_cast<const uint8_t*>(squelette.acTexte) + 2;
  const Statut s = usFSEMajTypeB2Courant(p, POS_TEXTE_SQUELETTE, LG_TEXTE_SQUELETTE, texte, 1, sortie);
  return s;
}

void tracer_octets(const uint8_t* facture, uint64_t lg) {
  // One trace is written per byte, 256 for two records, so the whole loop is skipped when tracing
  // is off.
  if (!trace_active()) return;
  for (uint64_t i = 0; i < lg; ++i)
    tracer(0, NIVEAU_DEBUG, "facture [%u] = 0x%02x", static_cast<unsigned>(i), facture[i]);
}

// The output follows a zone a script may have reallocated: the descriptor takes the zone's
// buffer and data size, and "ZoneFacture" is registered again over a buffer that moved.
Statut suivre_zone(uint16_t zone, ZData* sortie, uint16_t* zone_facture) {
  std::size_t taille = 0;
  uint8_t* buffer = nullptr;
  Statut s = KOB_LIE(MC_pucLireBuffer)(zone, &taille, &buffer);
  if (s != KOB_OK) return s;
  // The comparison must come before the next line, which overwrites the old address.
  const bool deplace = buffer != sortie->TZData[0];
  sortie->TZData[0] = buffer;
  sortie->TTailleZone[0] = taille;
  if (!deplace) return KOB_OK;
  // The old registration still designates the buffer that was left. Its number is reset to AUCUNE
  // before the new registration, so a failure there does not leave a released number behind.
  KOB_LIE(MC_usLibererZoneMemoire)(*zone_facture);
  *zone_facture = ZoneScript::AUCUNE;
  JSObject* objet = nullptr;
  s = usScriptInitialiserZoneMemoire(buffer, taille, 1, NOM_ZONE_FACTURE, zone_facture, &objet);
  // The object is not used here, only the zone number is. Its root is removed even when the
  // registration failed, otherwise the script engine would keep the object alive.
  if (objet != nullptr) KOB_LIE(JS_RemoveRoot)(environnement_scripts().contextJS, &objet);
  return s;
}

// Securing modes '1', '3' and '5' on the copy of the part's records.
Statut securiser_certifie(uint8_t* copie, uint64_t lg, uint8_t partie, char type, char mode,
                          char flux, uint16_t groupe, ZData* sortie, uint16_t* zone_facture) {
  std::string texte0, texte1;
  uint8_t nombre = 0;
  ZoneScript remplacant;
  // The replacement script gets the private copy, so the output keeps its own records until the
  // script has answered KOB_OK.
  Statut s = remplacant.enregistrer(copie, lg, 0, NOM_FACTURE_REMPLACANT);
  if (s == KOB_OK)
    s = usSCRIPT_FACTRemplacant(mode, partie, type, APPELANT_FORMATAGE, &texte0, &texte1, &nombre);
  remplacant.liberer();
  if (s == KOB_OK) {
    // Done after the script and before the insertion, so that both field 2 and the HMAC computed
    // from the copy carry the flux type.
    copie[POS_TYPE_FLUX_B2] = static_cast<uint8_t>(flux);
    s = usInsereChampDansZData(sortie, *zone_facture, groupe, 1, 2, copie, lg);
  }
  // Only KOB_OK and 0xE310 go on to the certification. With 0xE310 the insertion above was
  // skipped, so field 2 still holds the records it had.
  if (s != KOB_OK && s != KOB_REMPLACANT_SANS_REMPLACEMENT) return s;
  tracer(MODULE, NIVEAU_DEBUG, "%s", "Mise à jour script des donnees de sortie certifiées "_w1252.c_str());
  ZoneScript certif;
  // Registered only now because the insertion may have moved or resized the output; the descriptor
  // read here is the one it updated.
  Statut c = certif.enregistrer(sortie->TZData[0], sortie->TTailleZone[0], 1, NOM_SORTIE_CERTIF);
  // substr from 0 accepts a text shorter than 9 characters and then passes it whole. When the
  // replacement call itself answered 0xE310, its outputs were not read, so the script receives an
  // empty text and the count 0.
  if (c == KOB_OK)
    c = usSCRIPT_FACTCertifAMaj(mode, partie, type, APPELANT_FORMATAGE, flux,
                                texte0.substr(0, LG_TEXTE_CERTIF), nombre, 0);
  if (certif.enregistree()) {
    // Runs even when the script failed, since it may have reallocated the zone before failing and
    // the descriptor would then hold a stale address. The script's own error takes precedence over
    // an error found here.
    const Statut suivi = suivre_zone(certif.numero(), sortie, zone_facture);
    if (c == KOB_OK) c = suivi;
  }
  certif.liberer();
  // A certification failure replaces the 0xE310 that may have let this step run.
  if (c != KOB_OK) s = c;
  if (s == KOB_OK) s = usAjoutHMacHash(copie, lg, groupe, sortie, *zone_facture);
  return s;
}

}  // namespace

// Creates the skeleton, registers it as "ZoneFacture", then builds the parts in place, FSE before
// DRE. The zone number is passed by address because a securing step may move the output and
// register it again under another number.
Statut usFSEMEFParamOut(char mode, char flux, uint8_t famille, char type, ZData* sortie,
                        ZData entree) {
  KOB_GARDE();
  trace("usFSEMEFParamOut");
  Squelette squelette;
  Statut erreur = usFSECreationSqueletteFacture(mode, famille, type, sortie, &squelette);
  Statut avertissement = KOB_OK;
  ZoneScript facture;
  if (erreur == KOB_OK) {
    tracer(MODULE, NIVEAU_DEBUG, "uiTailleFactureFSE = %u; uiTailleFactureDRE = %u ",
           static_cast<unsigned>(squelette.ulLgFSE), static_cast<unsigned>(squelette.ulLgDRE));
    erreur = facture.enregistrer(sortie->TZData[0], sortie->TTailleZone[0], 1, NOM_ZONE_FACTURE);
  }
  // Keeps warnings apart from errors, so a warning on the FSE part does not stop the DRE part of
  // type '3'. If both parts give a warning, the second one is returned.
  const auto garder = [&](Statut s) {
    if (est_avertissement(s))
      avertissement = s;
    else
      erreur = s;
  };
  if (erreur == KOB_OK && (type == '1' || type == '3'))
    garder(usFSECreeFSEB2(famille, 1, type, squelette.ulLgFSE, squelette.usGroupeFSE, mode, entree,
                          sortie, flux, facture.adresse_numero(), squelette));
  if (erreur == KOB_OK && (type == '2' || type == '3')) {
    PositionZData p{};
    uint64_t n = 0;
    // Checks that the DRE group has its field 2 before building it. The position found is not
    // passed on: usFSECreeFSEB2 looks it up itself, in an output that securing the FSE may have
    // enlarged.
    erreur = usMANGetAdresseChamp(squelette.usGroupeDRE, 1, 2, *sortie, &p, &n);
    if (erreur == KOB_OK)
      garder(usFSECreeFSEB2(famille, 2, type, squelette.ulLgDRE, squelette.usGroupeDRE, mode,
                            entree, sortie, flux, facture.adresse_numero(), squelette));
  }
  // The argument is 1 on success, on a warning (erreur is still KOB_OK then) and for errors from
  // 0xC000 to 0xCFFF. Any other error gives 0, 0xE310 for example.
  SSP_KOBTraitementFacture(erreur == KOB_OK || (erreur >= 0xC000 && erreur <= 0xCFFF) ? 1 : 0);
  const Statut liberation = facture.liberer();
  // A failed release is reported only when nothing failed before it, and it then takes precedence
  // over a warning.
  if (erreur == KOB_OK && liberation != KOB_OK) erreur = liberation;
  return resultat(erreur != KOB_OK ? erreur : avertissement);
}

Statut usFSECreationSqueletteFacture(char mode, uint8_t famille, char type, ZData* sortie,
                                     Squelette* squelette) {
  KOB_GARDE();
  trace("usFSECreationSqueletteFacture >> IN");
  const EnvironnementScripts& env = environnement_scripts();
  AppelScript appel;
  Statut s = appel.statut_creation();
  JSObject* objet = nullptr;
  uint16_t numero = ZoneScript::AUCUNE;
  // The zone starts empty under the name the script knows; the script fills it, and its number
  // gives access to the buffer afterwards.
  if (s == KOB_OK)
    s = KOB_LIE(MS_usCreerZoneMemoire)(env.contextJS, env.globalJS, NOM_ZONE_SORTIE, 1, &objet);
  if (s == KOB_OK) s = KOB_LIE(MS_usLireNumeroZoneMemoire)(env.contextJS, objet, &numero);
  // The mode goes in as its digit but the type as its character code: mode '1' arrives as 1, type
  // '1' as 49.
  if (s == KOB_OK)
    s = appel.appeler(FONCTION_SQUELETTE,
                      {INT_TO_JSVAL(famille), INT_TO_JSVAL(static_cast<uint8_t>(type)),
                       INT_TO_JSVAL(numero_mode(mode)), INT_TO_JSVAL(0)},
                      "usFSECreationSqueletteFacture", false);
  // Outputs 0 and 1 are the FSE and DRE record counts, 2 the announced size of the zone, 3 and 4
  // the group numbers. Reading stops at the first output that fails.
  int64_t v[5] = {};
  for (uint8_t i = 0; i < 5 && s == KOB_OK; ++i) s = appel.lire_entier(i, &v[i]);
  std::string texte;
  if (s == KOB_OK) s = appel.lire_texte(5, &texte);
  if (s == KOB_OK) {
    // Only the low 16 bits of a count are kept before the multiplication, so 2 records give 256
    // bytes and the largest length is 65535 x 128 = 8388480.
    squelette->ulLgFSE = static_cast<uint64_t>(v[0] & 0xFFFF) * LG_B2;
    squelette->ulLgDRE = static_cast<uint64_t>(v[1] & 0xFFFF) * LG_B2;
    squelette->usGroupeFSE = static_cast<uint16_t>(v[3]);
    squelette->usGroupeDRE = static_cast<uint16_t>(v[4]);
    // The record text takes characters 3 to 8: a shorter text has nothing to give there.
    if (texte.size() < LG_TEXTE_SQUELETTE_MIN) {
      tracer(MODULE, NIVEAU_ERREUR, "Texte du squelette trop court (%u caracteres)",
             static_cast<unsigned>(texte.size()));
      s = KOB_ERR_ZONE;
    } else {
      // Eight bytes are copied without a terminator; the ninth byte of acTexte, zero from its
      // initialiser, ends the string.
      std::memcpy(squelette->acTexte, texte.data(), LG_TEXTE_SQUELETTE_MIN);
      squelette->ucLgTexte = LG_TEXTE_SQUELETTE_MIN;
    }
  }
  // The output is the zone's buffer with the length the zone holds: a script that announces
  // another length would hand the caller bytes it never wrote, or hide bytes it did.
  std::size_t taille = 0;
  uint8_t* buffer = nullptr;
  // Read even when an earlier step failed: the script may already have filled the zone, and its
  // buffer has to be known to be freed below.
  if (numero != ZoneScript::AUCUNE) KOB_LIE(MC_pucLireBuffer)(numero, &taille, &buffer);
  if (s == KOB_OK && (buffer == nullptr || taille == 0 || static_cast<uint64_t>(v[2]) != taille)) {
    tracer(MODULE, NIVEAU_ERREUR,
           "Taille annoncee de la zone de sortie (%ld) differente de sa taille (%lu)",
           static_cast<long>(v[2]), static_cast<unsigned long>(taille));
    s = KOB_ERR_ZONE;
  }
  if (s == KOB_OK) {
    // From here the buffer belongs to the output descriptor, which in a formatting request writes
    // straight into the caller's pointer and size. On failure the descriptor is left untouched and
    // the buffer is freed here.
    sortie->TZData[0] = buffer;
    sortie->TTailleZone[0] = taille;
  } else if (buffer != nullptr) {
    liberer(buffer);
  }
  // Comes last because the buffer was reached through this number; by now it has either been
  // handed over or freed.
  if (numero != ZoneScript::AUCUNE) KOB_LIE(MC_usLibererZoneMemoire)(numero);
  if (objet != nullptr) KOB_LIE(JS_RemoveRoot)(env.contextJS, &objet);
  trace("usFSECreationSqueletteFacture << OUT");
  return resultat(s);
}

// The steps build on one another: input data, skeleton text, remaining fields, copies of the
// detailed acts, then the script, which sees the completed records. Securing comes last, since a
// record changed after it would no longer match its HMAC. Each step runs only if the previous one
// gave KOB_OK.
Statut usFSECreeFSEB2(uint8_t famille, uint8_t partie, char type, uint64_t lg, uint16_t groupe,
                      char mode, ZData entree, ZData* sortie, char flux, uint16_t* zone_facture,
                      const Squelette& squelette) {
  KOB_GARDE();
  trace("usFSECreeFSEB2 >> IN");
  PositionZData p{};
  uint64_t lg_champ = 0;
  // p marks the first record and stays the reference for the steps below. Three announced records
  // require a field of exactly 384 bytes; a part of length 0 is refused even if the field is empty
  // too.
  Statut s = usMANGetAdresseChamp(groupe, 1, 2, *sortie, &p, &lg_champ);
  // Every later step works on the announced records: field 2 must hold exactly them (the copy
  // of the records replaces it and is sealed whole).
  if (s == KOB_OK && (lg_champ != lg || lg == 0)) {
    tracer(MODULE, NIVEAU_ERREUR, "Taille du champ 2 du groupe %u (%lu) differente de %lu", groupe,
           static_cast<unsigned long>(lg_champ), static_cast<unsigned long>(lg));
    s = KOB_ERR_ZONE;
  }
  if (s == KOB_OK) s = usFSEMajB2AvecDataIn(famille, partie, type, p, lg, entree, *sortie);
  if (s == KOB_OK) s = ecrire_texte_squelette(p, lg, *sortie, squelette);
  if (s == KOB_OK) s = usFSEMajChampsB2Restants(partie, type, mode, p, lg, *sortie);
  if (s == KOB_OK) s = usFSEMajChampB2ActeDet(p, lg, partie, *sortie);
  // The output is one block: the records lie in it from the field's offset.
  uint8_t* facture = s == KOB_OK ? sortie->TZData[p.usIndiceMatrice] + p.szPosDansMatrice : nullptr;
  // The script works directly on the records inside the output, with no copy back afterwards.
  if (s == KOB_OK) s = usScriptMajFact(facture, lg, mode, type, partie);
  uint8_t* copie = nullptr;
  if (s == KOB_OK) {
    tracer_octets(facture, lg);
    // Taken after the script so that it includes the script's changes. Securing works from this
    // copy because adding or replacing fields may move the output, after which facture would point
    // at the old buffer.
    copie = static_cast<uint8_t*>(allouer(lg));
    if (copie == nullptr) {
      tracer(MODULE_OPERATIONS, NIVEAU_ERREUR, "ERREUR allocation pucFacture NULL");
      s = KOB_ERR_MEMOIRE;
    } else {
      std::memcpy(copie, facture, lg);
    }
  }
  // Mode '2' matches neither branch, so its records stay as the script left them.
  if (s == KOB_OK) {
    if (mode == '0')
      s = usAjoutHMacHash(copie, lg, groupe, sortie, *zone_facture);
    else if (mode_avec_flux(mode))
      s = securiser_certifie(copie, lg, partie, type, mode, flux, groupe, sortie, zone_facture);
  }
  liberer(copie);
  trace("usFSECreeFSEB2 << OUT");
  return resultat(s);
}

// The records are registered under the name "Facture" just for the duration of the call. The
// arguments are ordered mode, type, part here, while the replacement and certification scripts
// take mode, part, type.
Statut usScriptMajFact(uint8_t* facture, uint64_t lg, char mode, char type, uint8_t partie) {
  KOB_GARDE();
  ZoneScript zone;
  Statut s = zone.enregistrer(facture, lg, 0, NOM_FACTURE);
  AppelScript appel;
  if (s == KOB_OK)
    s = appel.appeler(FONCTION_MAJ_FACT,
                      {INT_TO_JSVAL(numero_mode(mode)), INT_TO_JSVAL(static_cast<uint8_t>(type)),
                       INT_TO_JSVAL(partie), INT_TO_JSVAL(static_cast<int32_t>(lg))},
                      nullptr, false);
  // Output 0 is tested through lire_presence and its content is not used here.
  if (s == KOB_OK) s = appel.lire_presence(0);
  zone.liberer();
  return s;
}

Statut usSCRIPT_FACTRemplacant(char mode, uint8_t partie, char type, int32_t appelant,
                               std::string* texte0, std::string* texte1, uint8_t* nombre) {
  KOB_GARDE();
  if (texte0 == nullptr || texte1 == nullptr || nombre == nullptr) return KOB_ERR_ZONE;
  AppelScript appel;
  Statut s = appel.appeler(FONCTION_REMPLACANT,
                           {INT_TO_JSVAL(numero_mode(mode)), INT_TO_JSVAL(partie),
                            INT_TO_JSVAL(static_cast<uint8_t>(type)), INT_TO_JSVAL(appelant)},
                           nullptr, false);
  // The outputs are read in order and only after a successful call, so on failure the caller's
  // variables that were not reached keep their earlier values.
  if (s == KOB_OK) s = appel.lire_texte(0, texte0);
  if (s == KOB_OK) s = appel.lire_texte(1, texte1);
  int64_t n = 0;
  if (s == KOB_OK) s = appel.lire_entier(2, &n);
  // Only the low byte of the count is kept: 258 would become 2.
  if (s == KOB_OK) *nombre = static_cast<uint8_t>(n & 0xFF);
  return s;
}

// The flux travels as a one-character text, unlike the type, which goes as a character code, and
// the mode, which goes as a number.
Statut usSCRIPT_FACTCertifAMaj(char mode, uint8_t partie, char type, int32_t appelant, char flux,
                               const std::string& texte, uint8_t nombre, uint16_t valeur) {
  KOB_GARDE();
  AppelScript appel;
  return appel.appeler(FONCTION_CERTIF_A_MAJ,
                       {INT_TO_JSVAL(numero_mode(mode)), INT_TO_JSVAL(partie),
                        INT_TO_JSVAL(static_cast<uint8_t>(type)), INT_TO_JSVAL(appelant),
                        AppelScript::texte(std::string(1, flux)), AppelScript::texte(texte),
                        INT_TO_JSVAL(nombre), INT_TO_JSVAL(valeur)},
                       nullptr, false);
}

// Works out the size the zone will have, enlarges it if needed, then lets the zone functions
// replace the field. The value must not lie inside the zone itself, since enlarging may move the
// buffer; securiser_certifie passes its private copy.
Statut usInsereChampDansZData(ZData* pz, uint16_t zone, uint16_t groupe, uint16_t occurrence,
                              uint8_t champ, const uint8_t* valeur, uint64_t lg) {
  KOB_GARDE();
  if (pz == nullptr || pz->sNbZData != 1 || pz->TZData == nullptr || pz->TTailleZone == nullptr ||
      valeur == nullptr)
    return KOB_ERR_ZONE;
  PositionZData p{};
  uint64_t ancienne = 0;
  Statut s = usMANGetAdresseChamp(groupe, occurrence, champ, *pz, &p, &ancienne);
  if (s != KOB_OK) return s;
  // The group's content length and its coded form, read where the group starts.
  PositionZData pos_groupe{};
  uint16_t rang = 0;
  if ((s = usMANGetCompteurGroupe(groupe, occurrence, *pz, &pos_groupe, &rang)) != KOB_OK) return s;
  // Steps over the two bytes of the group number to reach the coded length of the group.
  if ((s = usMANAvanceDansZone(*pz, &pos_groupe, 2)) != KOB_OK) return s;
  uint64_t lg_groupe = 0;
  uint8_t nb_groupe = 0;
  if ((s = usMANRechercheLgEtNbOctetsDejaCodes(*pz, pos_groupe, &lg_groupe, &nb_groupe)) != KOB_OK)
    return s;
  // Only the number of bytes each length takes once coded matters here; the coded bytes themselves
  // are not used, so the same array serves twice.
  uint8_t code[5] = {};
  uint8_t nb_nouveau = 0;
  if ((s = usMANCodeLongueur(lg, code, &nb_nouveau)) != KOB_OK) return s;
  const uint64_t nb_ancien = stMANCalculerTailleLongueur(ancienne);
  // The old value and its coded length leave the group, the new ones enter. For a group content of
  // 300 bytes, a field going from 256 to 384 and lengths coded on 2 bytes: 300 - 256 - 2 + 384 + 2
  // = 428.
  const uint64_t nouveau_groupe = lg_groupe - ancienne - nb_ancien + lg + nb_nouveau;
  uint8_t nb_nouveau_groupe = 0;
  if ((s = usMANCodeLongueur(nouveau_groupe, code, &nb_nouveau_groupe)) != KOB_OK) return s;
  // The group's own coded length is counted too, as it may change width. In the same example a
  // zone of 304 bytes becomes 304 - 256 - 2 - 2 + 384 + 2 + 2 = 432.
  const uint64_t total = pz->TTailleZone[0] - ancienne - nb_ancien - nb_groupe + lg + nb_nouveau +
                         nb_nouveau_groupe;
  tracer(MODULE, NIVEAU_DEBUG, "%s", "redimensionnement taille facture chiffrée"_w1252.c_str());
  // The zone is only ever enlarged here; a value that makes it shorter needs no more room.
  if (total > pz->TTailleZone[0] &&
      (s = KOB_LIE(MC_usRedimensionner)(zone, total)) != KOB_OK)
    return s;
  std::size_t taille = 0;
  uint8_t* buffer = nullptr;
  // The resize may have moved the buffer, so the descriptor is refreshed at once and stays valid
  // even if a later step fails.
  if ((s = KOB_LIE(MC_pucLireBuffer)(zone, &taille, &buffer)) != KOB_OK) return s;
  pz->TZData[0] = buffer;
  pz->TTailleZone[0] = taille;
  uint8_t* v = nullptr;
  std::size_t n = 0;
  // This search selects the field. The modification that follows names no group or field, so no
  // other zone operation may come between the two.
  if ((s = KOB_LIE(MC_usRechercherChamp)(zone, groupe, occurrence, champ, 0, &v, &n)) != KOB_OK)
    return s;
  if ((s = KOB_LIE(MC_usModifierChampEntier)(zone, valeur, lg)) != KOB_OK) return s;
  // Replacing the field changes the data size, so the descriptor is read a second time.
  if ((s = KOB_LIE(MC_pucLireBuffer)(zone, &taille, &buffer)) != KOB_OK) return s;
  pz->TZData[0] = buffer;
  pz->TTailleZone[0] = taille;
  return KOB_OK;
}

}  // namespace kob

extern "C" uint16_t KOB_FormaterFactures(char cTypeFactures, char cModeSecur, char cTypeFlux,
                                         const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                                         uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  using namespace kob;
  // The first function resets the caller's outputs, the second does the work.
  return operation(
      NOM_OPERATION, [&] { usIARAZParametresSortieMono(pZDataOut, pszTailleDataOut); },
      [&]() -> Statut {
        // The output pointers are checked first, then the input, then the three characters, so
        // formater, which copies the input and writes through the output pointers, starts only on
        // arguments that passed.
        Statut s = usIAControleParametresSortieMono(pZDataOut, pszTailleDataOut);
        if (s == KOB_OK) s = usIAControleParametresEntreeMono(pZDataIn, szTailleDataIn);
        if (s == KOB_OK) s = controler_arguments(cTypeFactures, cModeSecur, cTypeFlux);
        if (s == KOB_OK)
          s = formater(cTypeFactures, cModeSecur, cTypeFlux, pZDataIn, szTailleDataIn, pZDataOut,
                       pszTailleDataOut);
        tracer(MODULE_OPERATIONS, NIVEAU_INFO, "usResultat = 0x%04x", s);
        return s;
      });
}
