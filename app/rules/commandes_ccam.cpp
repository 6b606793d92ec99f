/*
 * Runs the workstation and host commands that consult, search, modify and cancel CCAM data. A
 * dialog's validation callback copies the answers into one shared state; the command copies them
 * out, finds the type of data in the table CCAMTables, and builds the request groups that its
 * columns name. The framework's answer goes to the result window or a caller's buffer, and
 * refusals go through one reporting path. A modification or cancel is followed by a save, and by a
 * reload when that save fails. Keyword search and changes go through replaceable services that
 * start as fallbacks answering "absent", so CommandesCCAM_Installer must run before they reach the
 * framework.
 */
#include "commandes_ccam.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chaines.h"
#include "chargement_frameworks.h"
#include "commande.h"
#include "consultations_ccam.h"
#include "conversions_carte.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "requetes_vod.h"
#include "ressources.h"
#include "resultat_fenetre.h"
#include "services_installables.h"
#include "tables_tab.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;

namespace {

// The Windows-1252 texts, named once: clang 14 fails on these literals inside expressions.
constexpr const char* kTitreResultat = "Résultat"_w1252.c_str();
constexpr const char* kLibelleCodeActivite = "Code - activité :"_w1252.c_str();
constexpr const char* kLibelleType = "Type de donnée :"_w1252.c_str();
constexpr const char* kTitreMontant = "Paramétrer un montant"_w1252.c_str();
constexpr const char* kLibelleCodeModif = "Code - activité - modif. :"_w1252.c_str();
constexpr const char* kTitreCode = "Paramétrer un code"_w1252.c_str();
constexpr const char* kLibelleMotCle = "Mot-clé :"_w1252.c_str();
constexpr const char* kSaisieAbandonnee = "Saisie abandonnée"_w1252.c_str();
constexpr const char* kTitreRechercheMotCle = "Recherche par mot-clé ("_w1252.c_str();
constexpr const char* kTitreModification = "Modification d'acte CCAM";
constexpr const char* kTitreAnnulation = "Annulation modification d'acte CCAM";
// The trace lines of the commands' calls to the act-coding framework.
constexpr const char* kTraceConsulter = "Consulter donnée %s = %X  (taille=%u)"_w1252.c_str();
// Each format fits one helper, and its arguments must match: those with a size go through
// tracer_reponse, those with a name and a status through tracer, and the save's, with a status
// alone, through tracer_sauvegarde.
constexpr const char* kTraceMotCle = "Rechercher par mot clé (%s) = %X  (taille=%u)"_w1252.c_str();
constexpr const char* kTraceFiltre = "Rechercher par filtre (%s) = %X  (taille=%u)";
constexpr const char* kTraceModifier = "Modifier donnée %s = %X"_w1252.c_str();
constexpr const char* kTraceAnnuler = "Annuler modification %s = %X";
constexpr const char* kTraceSauvegarde = "Sauvegarde donnée = %X"_w1252.c_str();

constexpr const char* kTable = "CCAMTables";
constexpr int32_t kCommandeConsulter = 132, kCommandeMotCle = 133, kCommandeFiltre = 134,
                  kCommandeModifier = 135, kCommandeAnnuler = 136;
constexpr int32_t kBaseNombres = 800;
constexpr int32_t kDrapeauErreurCCAM = 0x08;
// The modifiable types of data, behind the choice that sends nothing.
constexpr const char* kClesModification = "26+27+30+40";
constexpr unsigned long kCadreMotCle = 3;
constexpr int32_t kBaseTextes = 500, kBaseEntiers = 700;
// Every key of the consultation list, in the list's order.
constexpr const char* kClesConsultation =
    "01+02+03+04+05+06+07+08+09+10+11+12+13+14+15+16+17+18+19+20+21+22+23+24+25+26+27+28+29+30+"
    "31+32+33+34+35+36+37+38+39+40+41+42+43+44+45+46+47+48+49+50+51+52+53+54";

// A refusal of the act-coding framework for the act `code`: the user at the workstation sees
// the code under `titre`; a host's command is answered with the refusal (its status and the
// code), never with a success.
void signaler_refus(int64_t fenetre, uint16_t statut, const std::string& code, const char* titre) {
  if ((Mode_KOB & kModeCommandeHote) != 0) {
    const std::string message = std::string(titre) + " " + code;
    KOB_Err_MessageVOD(fenetre, statut, message.c_str(), titre, kDrapeauErreurCCAM);
    return;
  }
  BoiteMessage(fenetre, code.c_str(), titre, thelvane::coquille::kBoiteErreur);
}

// The items of a '+'-joined list, empty items dropped.
std::vector<std::string> elements(const std::string& liste) {
  std::vector<std::string> r;
  std::size_t debut = 0;
  // `<=` lets the last item through. For "3100+3103" the cuts fall at 4 and 9, then debut is 10
  // and the loop ends; an empty list makes one pass and adds nothing.
  while (debut <= liste.size()) {
    const std::size_t fin = std::min(liste.find('+', debut), liste.size());
    if (fin > debut) r.push_back(liste.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return r;
}

std::string majuscules(std::string t) {
  MajusculesAscii(t.data());
  return t;
}

// Column n of the line of key `cle`, the line split at ',' only (columns 3 and 4 hold '+').
std::optional<std::string> colonne(const std::string& cle, int32_t n) {
  char t[1024] = {};
  // A missing line or column comes back as nullopt, which callers keep apart from a column that is
  // present but empty.
  if (Table_LireSeparateur(cle.c_str(), cle.size(), n, kTable, 0, ',', t, sizeof t) != 1)
    return std::nullopt;
  return std::string(t);
}

// Column 1 decides whether the type exists; the other three may be empty, and the callers test
// those they need.
std::optional<TypeDonneeCCAM> ligne(const std::string& cle) {
  TypeDonneeCCAM t;
  t.cle = cle;
  const auto nom = colonne(cle, 1);
  if (!nom) return std::nullopt;
  t.nom = *nom;
  char c[1024];
  // Table_LireColonne is given no key: it depends on the line that `colonne` has just selected. A
  // lookup of another key placed between the two would mix two types of data.
  for (auto [n, champ] : {std::pair{2, &t.identifiant}, {3, &t.groupes}, {4, &t.reponses}}) {
    // Emptied on each turn, so a column that the read leaves untouched does not repeat the text of
    // the one before.
    c[0] = '\0';
    Table_LireColonne(n, kTable, c, sizeof c);
    *champ = c;
  }
  return t;
}

// The table's keys have two digits, "01" to "54"; the buffer holds just these and the terminator.
std::string deux_chiffres(int k) {
  char c[3];
  std::snprintf(c, sizeof c, "%02d", k);
  return c;
}

// Field n of occurrence o of group g of an answer zone.
std::optional<std::string> champ(const uint8_t* zone, uint64_t longueur, int32_t g, int32_t o,
                                 int32_t n) {
  // nullopt means that the field is absent, an empty string that it is there without content.
  // Loops over fields stop on the first and go on through the second. The bytes are copied by
  // length, so the zone may be released afterwards.
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || longueur == 0 || KOB_Find_field(g, o, n, zone, longueur, &d, &l) == 0)
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(d), l);
}

// "1200" -> "1.200" (3 places), "2550" -> "25.50" (2 places); shorter values keep what they have.
std::string point_avant(const std::string& v, std::size_t places) {
  // A value no longer than the decimals is returned as it is: "50" with 2 places stays "50" and
  // does not become ".50".
  if (v.size() <= places) return v;
  return v.substr(0, v.size() - places) + "." + v.substr(v.size() - places);
}

// Turns one occurrence of an answer group into display text. `v1` is its field 1, already read by
// the caller; 3118 and 3119 go back to the zone for their further fields. Groups without a case of
// their own show field 1 unchanged.
std::string texte_occurrence(int32_t g, const uint8_t* zone, uint64_t longueur, int32_t o,
                             const std::string& v1, const char* saut) {
  switch (g) {
    case 3113: {
      // A date travels as AAAAMMJJ, which the framework follows with the time "0000".
      if (v1.size() != 8 && !(v1.size() == 12 && v1.compare(8, 4, "0000") == 0)) return v1;
      // "202612140000" and "20261214" both give "14/12/2026".
      return v1.substr(6, 2) + "/" + v1.substr(4, 2) + "/" + v1.substr(0, 4);
    }
    case 3114: return point_avant(v1, 3);
    // Only the first character counts: anything that does not begin with 'O', an empty value
    // included, reads "Non".
    case 3116: return !v1.empty() && v1[0] == 'O' ? "Oui" : "Non";
    case 3117: return point_avant(v1, 2);
    case 3118: {
      const auto v2 = champ(zone, longueur, g, o, 2);
      return v2 ? v1 + " : " + *v2 : v1;
    }
    case 3119: {
      std::string t;
      // Field 1 is left out: the text is fields 2 and up, one per line, until the first absent
      // one. An empty field does not stop the loop and gives an empty line.
      for (int32_t n = 2;; ++n) {
        const auto v = champ(zone, longueur, g, o, n);
        if (!v) break;
        if (n > 2) t += saut;
        t += *v;
      }
      return t;
    }
    default: return v1;
  }
}

// The result window takes NUL-separated lines ended by an empty item; it frees the list.
void montrer_lignes(const std::string& texte) {
  int32_t n = 1;
  for (char c : texte) n += c == '\n';
  // Two bytes more than the text: one ends the last line, the other is the empty item that closes
  // the list. "a\nb" becomes a, NUL, b, NUL, NUL with a count of 2.
  char* l = static_cast<char*>(std::malloc(texte.size() + 2));
  if (l == nullptr) return;
  for (std::size_t k = 0; k < texte.size(); ++k) l[k] = texte[k] == '\n' ? '\0' : texte[k];
  l[texte.size()] = '\0';
  l[texte.size() + 1] = '\0';
  Resultat_Definir(n, l, kTitreResultat, 0);
  Resultat_Afficher();
}

// A command's call in the trace window: the request zone before it (when it holds anything);
// after it a blank line, the call's line, and the answer zone when the call succeeded.
void tracer_requete(const RequeteVOD& requete) {
  if (requete.longueur() != 0) KOB_Trace_zone(Fen_Trace(), requete.donnees(), requete.longueur());
}
void tracer_ligne(const char* ligne) {
  Fen_AjouterChaine(Fen_Trace(), "\n\n");
  Fen_AjouterChaine(Fen_Trace(), ligne);
}
void tracer(const char* format, const char* a, uint16_t statut) {
  char t[512];
  std::snprintf(t, sizeof t, format, a, statut);
  tracer_ligne(t);
}
// Status and length are read from `reponse`, so the caller must store the call's status there
// before tracing.
void tracer_reponse(const char* format, const char* a, const ReponseVOD& reponse) {
  char t[512];
  std::snprintf(t, sizeof t, format, a, reponse.statut, static_cast<unsigned>(reponse.longueur));
  tracer_ligne(t);
  if (reponse.statut == 0 && reponse.zone != nullptr && reponse.longueur != 0)
    KOB_Trace_zone(Fen_Trace(), reponse.zone, reponse.longueur);
}

// The consultation dialog's answers, read by its validation callback (the model is cleared when
// the dialog ends).
struct Saisies {
  std::string code, type, code1, code2;
  // The same value that the activity field shows at first, so a dialog that hands over no integer
  // gives the same activity as an untouched one.
  int32_t activite = 1;
  double montant = 0;
};
// `saisies` is replaced by each validation, whereas `dernier_code` lives on between dialogs so
// that the next consultation can propose it again. It holds 15 characters and the terminator.
struct Etat {
  Saisies saisies;
  char dernier_code[16] = {};
};
// One state serves all the dialogs here: copy the answers out before opening another dialog, which
// overwrites them.
Etat& etat() {
  static Etat e;
  return e;
}

// Returns 0 to refuse the answers and 1 to accept them. The positions in `t` are those given by
// CCAM_DialogueConsulter: 0 the code, 1 and 2 the optional codes, 3 the type. Renumbering the
// fields there means changing them here.
int32_t valider_consultation(int64_t fenetre, int32_t t_declare, char** t, int32_t t_nombre,
                             int32_t, int32_t*, int32_t, int32_t i_declare, int32_t* i,
                             int32_t i_nombre, int32_t, double*, int32_t, int32_t, int64_t*,
                             int32_t) {
  if (t_declare == 0 || t == nullptr || t_nombre < 1) return 0;
  if (CCAM_ValiderCode(fenetre, t[0]) == 0) return 0;
  Saisies& s = etat().saisies;
  s = Saisies{};
  // t[0] cannot be null at this point: CCAM_ValiderCode reads a null as an empty code and refuses
  // it.
  s.code = t[0];
  if (t_nombre >= 4) {
    s.code1 = t[1] ? t[1] : "";
    s.code2 = t[2] ? t[2] : "";
    s.type = t[3] ? t[3] : "";
  } else if (t_nombre >= 2) {
    // With two or three texts the type of data is the last one, and the two optional codes stay
    // empty.
    s.type = t[t_nombre - 1] ? t[t_nombre - 1] : "";
  }
  if (i_declare != 0 && i != nullptr && i_nombre >= 1) s.activite = i[0];
  return 1;
}

int32_t garder_texte(int64_t, int32_t t_declare, char** t, int32_t t_nombre, int32_t, int32_t*,
                       int32_t, int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t,
                       int64_t*, int32_t) {
  // Cleared first, so a dialog that hands over no text leaves an empty string and not the previous
  // answer. It accepts whatever was typed; cutting to length is left to saisir_texte.
  etat().saisies = Saisies{};
  if (t_declare != 0 && t != nullptr && t_nombre >= 1 && t[0] != nullptr)
    etat().saisies.code = t[0];
  return 1;
}

// The activity: an integer from 0 to 9.
int32_t controle_activite(char* texte, void* valeur) {
  // A non-zero return refuses the text. `valeur` is read only once the first control has accepted
  // it, and 10 or more is then refused: the commands turn the activity into a single character
  // with '0' + value.
  if (Dlg_ControleEntierPositif(texte, valeur) != 0) return 1;
  return *static_cast<int32_t*>(valeur) > 9 ? 1 : 0;
}

void commencer(int64_t fenetre, int32_t largeur, int32_t hauteur) {
  // Every dialog here begins with this call, before it declares its fields, so that nothing of an
  // earlier model remains.
  Dlg_Effacer();
  // With built-in resource 9 the dialogs have no parent window.
  Dlg_FenetreParente(Ressource_Existe(9) != 0 ? 0 : fenetre);
  Dlg_Taille(largeur, hauteur);
}

// The code dialogs' two labels: the code's (its width) and the type of data's.
void libelles_code_type(const char* libelle_code, int32_t largeur) {
  Dlg_Textes(2);
  Dlg_Texte(0, libelle_code);
  Dlg_TextePosition(0, 10, 8, largeur, 8);
  Dlg_Texte(1, kLibelleType);
  Dlg_TextePosition(1, 10, 23, 94, 8);
}

// The activity field at x: an integer from 0 to 9, 1 at first.
void champ_activite(int32_t x, int32_t tabulation) {
  Dlg_Entiers(1, kBaseEntiers);
  Dlg_Entier(0, 1, 1);
  Dlg_EntierPosition(0, x, 6, 8, 12, tabulation);
  Dlg_EntierControle(0, controle_activite);
}

// The modification dialogs: code and type of data (texts 0 and 1), activity.
int32_t valider_modification(int64_t fenetre, int32_t t_declare, char** t, int32_t t_nombre,
                             int32_t, int32_t*, int32_t, int32_t i_declare, int32_t* i,
                             int32_t i_nombre, int32_t, double*, int32_t, int32_t, int64_t*,
                             int32_t) {
  // Both texts are required, unlike the consultation, which can do with one. As there, a code that
  // CCAM_ValiderCode refuses makes the validation fail.
  if (t_declare == 0 || t == nullptr || t_nombre < 2) return 0;
  if (CCAM_ValiderCode(fenetre, t[0]) == 0) return 0;
  Saisies& s = etat().saisies;
  s = Saisies{};
  s.code = t[0] ? t[0] : "";
  s.type = t[1] ? t[1] : "";
  if (i_declare != 0 && i != nullptr && i_nombre >= 1) s.activite = i[0];
  return 1;
}

int32_t valider_montant(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t, int32_t,
                        int32_t*, int32_t, int32_t n_declare, double* n, int32_t n_nombre, int32_t,
                        int64_t*, int32_t) {
  // The amount is kept as typed, in euros; CCAM_ModifierDonnee converts it to hundredths.
  if (n_declare != 0 && n != nullptr && n_nombre >= 1) etat().saisies.montant = n[0];
  return 1;
}

// Stands in until a real search is installed. The answer is emptied and the same status is stored
// in it and returned, so the caller reports a refusal and does not read an old zone.
uint16_t mot_cle_repli(const char*, unsigned long, ReponseVOD& r) {
  Service_NonDisponible("ModificationCCAM.VOD_RechercherParMotCle");
  r.liberer();
  return r.statut = kStatutVODAbsent;
}
uint16_t modifier_repli(const char*, const char*, const RequeteVOD&) {
  Service_NonDisponible("ModificationCCAM.VOD_ModifierDonnee");
  return kStatutVODAbsent;
}
uint16_t annuler_repli(const char*, const RequeteVOD&) {
  Service_NonDisponible("ModificationCCAM.VOD_AnnulerModification");
  return kStatutVODAbsent;
}
uint16_t sauvegarder_repli(const char*) {
  Service_NonDisponible("ModificationCCAM.VOD_SauvegarderReferentiel");
  return kStatutVODAbsent;
}
// The result runs the other way from the neighbouring fallbacks: here 0 means not reloaded, while
// for a status 0 means success.
int32_t recharger_repli() {
  Service_NonDisponible("ModificationCCAM.recharger");
  return 0;
}
ServicesModificationCCAM& services() {
  // Starting with the fallbacks means that no member is empty, even for a call made before
  // installation.
  static ServicesModificationCCAM s{mot_cle_repli, modifier_repli, annuler_repli, sauvegarder_repli,
                                    recharger_repli};
  return s;
}

// The search's answer in the result window: the title line, then "<code> - <long label>" for
// each code of group 3000.
void montrer_recherche(const std::string& titre, ReponseVOD& reponse) {
  std::vector<std::string> codes;
  // The codes start at field 2 of the first 3000 and end at the first absent field. They are
  // copied out before the answer is released, since the labels are looked up one by one
  // afterwards.
  for (int32_t n = 2;; ++n) {
    const auto code = reponse.champ(3000, 1, n);
    if (!code) break;
    codes.push_back(*code);
  }
  reponse.liberer();
  std::string texte = titre;
  for (const std::string& code : codes) texte += "\n" + code + " - " + CCAM8_Consulter(code.c_str());
  montrer_lignes(texte);
}

// The first request group of a modification or cancel, from the first 4 characters of column 3.
bool premier_groupe(RequeteVOD& requete, const std::string& groupes, const std::string& code,
                    const std::string& activite) {
  // Column 3 may name several groups joined by '+'; just the first is handled here. A group
  // without a case below adds nothing and still returns true, so false means that the request
  // could not take the group.
  const std::string g = groupes.substr(0, 4);
  if (g == "3100") return requete.ajouter({3100, {code}});
  if (g == "3101") return requete.ajouter({3101, {code, activite}});
  if (g == "3102") return requete.ajouter({3102, {code, activite, "0"}});
  if (g == "3120") return requete.ajouter({3120, {CodeCaisseVOD()}});
  return true;
}

// The modification and cancel dialog over the modifiable types.
int32_t dialogue_modification(int64_t fenetre, const char* titre) {
  // The chosen label itself comes back as the type, and TypeDonneeCCAM_Trouver looks it up in
  // column 1. "Pas de choix" is added by hand rather than read from the table, which is how it
  // leads to no request.
  const std::string types = "Pas de choix+" + TypesDonneeCCAM_Liste(kClesModification);
  commencer(fenetre, 184, 74);
  libelles_code_type(kLibelleCodeActivite, 74);
  Dlg_Saisies(2, kBaseTextes);
  Dlg_Saisie(0, "");
  Dlg_SaisiePosition(0, 86, 6, 46, 12, 1);
  Dlg_SaisieObligatoire(0, 1);
  Dlg_Saisie(1, "");
  Dlg_SaisiePosition(1, 10, 36, 164, 90, 3);
  Dlg_SaisieObligatoire(1, 1);
  Dlg_SaisieListe(1, types.c_str());
  champ_activite(136, 2);
  // The callback expects the code as text 0 and the type as text 1, the order in which the fields
  // are declared above.
  Dlg_SurValidation(valider_modification);
  return Dlg_Executer(titre, fenetre);
}

void tracer_sauvegarde(uint16_t statut) {
  char t[64];
  std::snprintf(t, sizeof t, kTraceSauvegarde, statut);
  tracer_ligne(t);
}

// The save that follows an accepted modification or cancel. The framework changed its values in
// memory at once; a change its save could not write would price the next invoices and be gone at
// the next start. Such a change is not kept: the referential is read again from its files, which
// still hold what was saved before, and the failure is reported as the change's own. 1 saved.
int32_t sauvegarder_ou_defaire(int64_t fenetre, const std::string& code, const char* titre) {
  // Call this only after the framework has accepted the change. Whether the reload works or not, a
  // failed save gives 0 and is reported with the save's own status; the reload's outcome appears
  // in the trace alone.
  const uint16_t statut = services().sauvegarder(code.c_str());
  tracer_sauvegarde(statut);
  if (statut == 0) return 1;
  // The literals are split after \xE9 because a hexadecimal escape takes in all the hex digits
  // that follow: joined, the 'f' or 'e' behind it would become part of the character's number.
  Fen_AjouterChaine(Fen_Trace(), services().recharger() != 0
                                      ? "\nR\xE9" "f\xE9rentiel relu apr\xE8s la sauvegarde refus\xE9" "e"
                                      : "\nR\xE9" "f\xE9rentiel non relu apr\xE8s la sauvegarde refus\xE9" "e");
  signaler_refus(fenetre, statut, code, titre);
  return 0;
}

// A dialog of one label and one text field (the searches, the new code): the text typed, cut to
// `maximum` characters, or nothing when cancelled.
std::optional<std::string> saisir_texte(int64_t fenetre, const char* titre, int32_t largeur,
                                        int32_t hauteur, const char* libelle,
                                        int32_t largeur_libelle, int32_t x, int32_t largeur_champ,
                                        std::size_t maximum) {
  commencer(fenetre, largeur, hauteur);
  Dlg_Textes(1);
  Dlg_Texte(0, libelle);
  Dlg_TextePosition(0, 10, 8, largeur_libelle, 8);
  Dlg_Saisies(1, kBaseTextes);
  Dlg_Saisie(0, "");
  Dlg_SaisiePosition(0, x, 6, largeur_champ, 12, 1);
  Dlg_SurValidation(garder_texte);
  // Emptied before the dialog runs, so that the text read below can only come from this one.
  etat().saisies = Saisies{};
  // Nothing is returned only when the dialog is cancelled; a field validated while empty gives an
  // empty string, and the callers go on with it.
  if (Dlg_Executer(titre, fenetre) == 0) return std::nullopt;
  return etat().saisies.code.substr(0, maximum);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::optional<TypeDonneeCCAM> TypeDonneeCCAM_Trouver(const char* nom, bool sans_casse) {
  // Looks for the type by its label, over keys "01" to "54" in turn, and keeps the first match.
  // Consultation ignores case; modification and cancel ask for the exact label, which their dialog
  // took from the same table.
  if (nom == nullptr || *nom == '\0') return std::nullopt;
  const std::string voulu = sans_casse ? majuscules(nom) : std::string(nom);
  for (int k = 1; k <= 54; ++k) {
    const std::string cle = deux_chiffres(k);
    const auto n = colonne(cle, 1);
    // A gap in the table does not end the search: the keys after it are still tried.
    if (!n || n->empty()) continue;
    // `ligne` selects the line again by its key, which its reads of columns 2 to 4 depend on.
    if ((sans_casse ? majuscules(*n) : *n) == voulu) return ligne(cle);
  }
  return std::nullopt;
}

std::string TypesDonneeCCAM_Liste(const char* cles) {
  std::string liste;
  bool premier = true;
  for (const std::string& cle : elements(cles == nullptr ? "" : cles)) {
    const auto n = colonne(cle, 1);
    if (!premier) liste += '+';
    // A key without a name becomes a blank and is not dropped, so the labels keep the rank of
    // their keys: with 27 missing, "26+27+30" still gives three items.
    liste += n && !n->empty() ? *n : " ";
    premier = false;
  }
  return liste;
}

std::string CCAM_TexteReponse(const std::string& reponses, const uint8_t* zone, uint64_t longueur,
                              const char* saut) {
  std::string texte;
  for (const std::string& g : elements(reponses)) {
    const int32_t groupe = std::atoi(g.c_str());
    // The occurrences of a group are walked from 1 up to the first that does not exist, and the
    // groups in the order of column 4.
    for (int32_t o = 1; KOB_Struct_exists(groupe, o, zone, longueur) != 0; ++o) {
      const auto v1 = champ(zone, longueur, groupe, o, 1);
      if (!v1) continue;
      if (o > 1) texte += saut;
      texte += texte_occurrence(groupe, zone, longueur, o, *v1, saut);
    }
  }
  return texte;
}

// With a buffer, the answer or the error text goes there and no window opens; without one, the
// result window or the refusal report is used. The return value is 0 on each path, so it says
// nothing about success.
int32_t CCAM_ConsulterDonnee(int64_t fenetre, const char* type, const char* code, const char* date,
                             const char* activite, const char* code1, const char* code2,
                             char* tampon, std::size_t taille) {
  const bool appelant = tampon != nullptr && taille != 0;
  // Emptied at once, because an unknown type returns below without a message and the caller would
  // otherwise read old content.
  if (appelant) tampon[0] = '\0';
  const std::string c = code ? code : "", a = activite ? activite : "";
  // Only the first character of each of these two codes is sent; a missing one goes as an empty
  // field.
  const std::string p1 = code1 ? std::string(code1).substr(0, 1) : "",
                    p2 = code2 ? std::string(code2).substr(0, 1) : "";
  std::string jour;
  if (date != nullptr && *date != '\0') {
    char jjmmaa[16] = {}, aaaammjj[16] = {};
    DateVersJJMMAA(date, jjmmaa);
    DateJJMMAAVersAAAAMMJJ(jjmmaa, aaaammjj);
    jour = aaaammjj;
  } else {
    jour = DateTravailVOD();
  }
  const auto t = TypeDonneeCCAM_Trouver(type, true);
  if (!t || t->identifiant.empty() || t->groupes.empty()) return 0;

  // Without the framework (not loaded, or its initialisation refused) no zone is given and no
  // call is made: the consultation ends as a failed call, reported like a refusal.
  RequeteVOD requete(kTailleRequeteVOD);
  if (!requete.allouee()) {
    if (appelant)
      std::snprintf(tampon, taille, "Erreur pour : %s", c.c_str());
    else
      signaler_refus(fenetre, kStatutVODAbsent, c, "Erreur utilisateur pour : ");
    return 0;
  }
  const std::vector<std::string> groupes = elements(t->groupes);
  const std::string caisse = CodeCaisseVOD();
  const std::string secteur = std::to_string(ClasseSecteurVOD());
  const std::string couverture = std::to_string(ClasseCouvertureCommandesVOD());
  // The request's groups follow the order of column 3.
  for (std::size_t k = 0; k < groupes.size(); ++k) {
    const int32_t g = std::atoi(groupes[k].c_str());
    switch (g) {
      case 3100: requete.ajouter({3100, {c}}); break;
      case 3101: requete.ajouter({3101, {c, a}}); break;
      case 3102: requete.ajouter({3102, {c, a, "0"}}); break;
      case 3103: requete.ajouter({3103, {secteur, couverture}}); break;
      case 3120: requete.ajouter({3120, {caisse}}); break;
      // The rank in the list selects the value: for "3121+3121" the first group carries the first
      // code and the second group the second code. A 3121 standing behind any other group takes
      // the second code.
      case 3121: requete.ajouter({3121, {k == 0 ? p1 : p2}}); break;
      case 3122: requete.ajouter({3122, {p1}}); break;
      default: break;
    }
  }
  ReponseVOD reponse;
  tracer_requete(requete);
  const uint16_t statut = VOD_Consulter(t->identifiant.c_str(), jour, &requete, reponse);
  // Stored before tracing, since tracer_reponse reads it from the answer to decide whether to show
  // the zone.
  reponse.statut = statut;
  tracer_reponse(kTraceConsulter, t->identifiant.c_str(), reponse);
  if (statut != 0) {
    if (appelant)
      std::snprintf(tampon, taille, "Erreur pour : %s", c.c_str());
    else
      signaler_refus(fenetre, statut, c, "Erreur utilisateur pour : ");
    return 0;
  }
  // Into a caller's buffer the occurrences and lines are joined by '+' so that the caller, who
  // reads one text, receives all of them.
  std::string texte;
  if (!appelant) texte = t->nom + " (" + c + ") :\n";
  texte += CCAM_TexteReponse(t->reponses, reponse.zone, reponse.longueur, appelant ? "+" : "\n");
  if (appelant)
    std::snprintf(tampon, taille, "%s", texte.c_str());
  else
    montrer_lignes(texte);
  return 0;
}

// 1 means that the framework answered and the result window was asked for, even if the list holds
// no code; 0 means a refusal, already reported.
int32_t CCAM_RechercherParFiltre(int64_t fenetre, const char* filtre) {
  const std::string f = filtre ? filtre : "";
  ReponseVOD reponse;
  const uint16_t statut = VOD_ParFiltre(f.c_str(), reponse);
  reponse.statut = statut;
  tracer_reponse(kTraceFiltre, f.c_str(), reponse);
  if (statut != 0) {
    signaler_refus(fenetre, statut, f, "Erreur utilisateur pour :");
    return 0;
  }
  montrer_recherche("Recherche par filtre (" + f + ") :", reponse);
  return 1;
}

int32_t CCAM_RechercherParMotCle(int64_t fenetre, const char* mot_cle) {
  const std::string m = mot_cle ? mot_cle : "";
  ReponseVOD reponse;
  // Unlike the filter search, this call goes through the installable services, so before
  // installation it ends as an absent framework.
  const uint16_t statut = services().rechercher_mot_cle(m.c_str(), kCadreMotCle, reponse);
  reponse.statut = statut;
  tracer_reponse(kTraceMotCle, m.c_str(), reponse);
  if (statut != 0) {
    signaler_refus(fenetre, statut, m, "Erreur utilisateur pour :");
    return 0;
  }
  montrer_recherche(kTitreRechercheMotCle + m + ") :", reponse);
  return 1;
}

// Builds the request in a fixed order: first group, new value, then the sector and cover group
// when the type asks for it. Cancelling the value dialog returns before the framework is called,
// so nothing has changed. 1 means both modified and saved.
int32_t CCAM_ModifierDonnee(int64_t fenetre, const char* type, const char* code,
                            const char* activite) {
  const std::string c = code ? code : "", a = activite ? activite : "";
  const std::string date = DateTravailVOD();
  RequeteVOD requete(kTailleModificationVOD);
  const auto t = TypeDonneeCCAM_Trouver(type, false);
  if (!t || t->identifiant.empty() || t->groupes.empty()) return 0;
  // Without the framework the change cannot be made: a failed call, not an abandoned dialog.
  if (!requete.allouee()) {
    signaler_refus(fenetre, kStatutVODAbsent, c, "Erreur d'enregistrement pour :");
    return 0;
  }
  if (!premier_groupe(requete, t->groupes, c, a)) return 0;
  // The new value: a code (3110) or an amount in hundredths (3117), behind the first group.
  const std::string valeur = t->reponses.empty() ? t->groupes : t->reponses;
  etat().saisies.montant = 0;
  // 3110 is recognised at the start of the list, 3117 only when it is the whole text. For any
  // other content no dialog opens and no value group is added.
  if (valeur.compare(0, 4, "3110") == 0) {
    const auto nouveau = saisir_texte(fenetre, kTitreCode, 110, 44, "Valeur :", 44, 56, 40, 15);
    if (!nouveau || !requete.ajouter({3110, {*nouveau}})) return 0;
  } else if (valeur == "3117") {
    commencer(fenetre, 110, 44);
    Dlg_Textes(1);
    Dlg_Texte(0, "Valeur :");
    Dlg_TextePosition(0, 10, 8, 44, 8);
    Dlg_Nombres(1, kBaseNombres);
    Dlg_Nombre(0, 1, 0);
    Dlg_NombreDecimales(0, 2);
    Dlg_NombrePosition(0, 56, 6, 40, 12, 1);
    Dlg_SurValidation(valider_montant);
    if (Dlg_Executer(kTitreMontant, fenetre) == 0) return 0;
    // 12.50 becomes "1250". The product needs rounding: 19.99 * 100 is 1998.9999999999998 in
    // binary floating point, and truncation would lose a hundredth.
    const std::string centimes = std::to_string(ArrondiEntier(etat().saisies.montant * 100));
    if (!requete.ajouter({3117, {centimes}})) return 0;
  }
  // "3101+3103" has 9 characters and its second group begins at position 5. The length test comes
  // first because `compare` throws when the position lies beyond the end of the string.
  if (t->groupes.size() >= 9 && t->groupes.compare(5, 4, "3103") == 0 &&
      !requete.ajouter({3103, {std::to_string(ClasseSecteurVOD()),
                                std::to_string(ClasseCouvertureCommandesVOD())}}))
    return 0;
  tracer_requete(requete);
  const uint16_t statut = services().modifier(t->identifiant.c_str(), date.c_str(), requete);
  tracer(kTraceModifier, t->identifiant.c_str(), statut);
  // A refused modification changed nothing: the modifications file is left as it is (a save
  // would rewrite it and raise its revision for nothing).
  if (statut != 0) {
    signaler_refus(fenetre, statut, c, "Erreur d'enregistrement pour :");
    return 0;
  }
  return sauvegarder_ou_defaire(fenetre, c, "Erreur d'enregistrement pour :");
}

int32_t CCAM_AnnulerModification(int64_t fenetre, const char* type, const char* code,
                                 const char* activite) {
  const std::string c = code ? code : "", a = activite ? activite : "";
  // No value is asked for here: a cancel sends the first group alone, which names what is to be
  // restored, and then follows the same save path as a modification.
  RequeteVOD requete(kTailleRequeteVOD);
  const auto t = TypeDonneeCCAM_Trouver(type, false);
  if (!t || t->identifiant.empty() || t->groupes.empty()) return 0;
  if (!requete.allouee()) {
    signaler_refus(fenetre, kStatutVODAbsent, c, "Erreur d'annulation pour :");
    return 0;
  }
  if (!premier_groupe(requete, t->groupes, c, a)) return 0;
  tracer_requete(requete);
  const uint16_t statut = services().annuler(t->identifiant.c_str(), requete);
  tracer(kTraceAnnuler, t->identifiant.c_str(), statut);
  if (statut != 0) {
    signaler_refus(fenetre, statut, c, "Erreur d'annulation pour :");
    return 0;
  }
  return sauvegarder_ou_defaire(fenetre, c, "Erreur d'annulation pour :");
}

ServicesModificationCCAM ModificationCCAM_DefinirServices(const ServicesModificationCCAM& n) {
  // The previous set is copied before anything is replaced, so a caller can put it back later.
  const ServicesModificationCCAM avant = services();
  ServicesModificationCCAM& s = services();
  // An empty member becomes its fallback, which lets the commands call each service without
  // testing it.
  s.rechercher_mot_cle = n.rechercher_mot_cle ? n.rechercher_mot_cle : mot_cle_repli;
  s.modifier = n.modifier ? n.modifier : modifier_repli;
  s.annuler = n.annuler ? n.annuler : annuler_repli;
  s.sauvegarder = n.sauvegarder ? n.sauvegarder : sauvegarder_repli;
  s.recharger = n.recharger ? n.recharger : recharger_repli;
  return avant;
}

int32_t CCAM_ValiderCode(int64_t fenetre, const char* code) {
  const std::string c = code ? code : "";
  // Only the length is checked, 7 characters whatever they are; "*" alone is also accepted. The
  // message box is shown from here, so callers just pass the refusal on.
  if (c.size() == 7 || c == "*") return 1;
  BoiteMessage(fenetre, "Erreur de saisie du code", "Code CCAM", thelvane::coquille::kBoiteErreur);
  return 0;
}

int32_t CCAM_DialogueConsulter(int64_t fenetre) {
  const std::string types = TypesDonneeCCAM_Liste(kClesConsultation);
  commencer(fenetre, 184, 74);
  libelles_code_type(kLibelleCodeModif, 84);
  Dlg_Saisies(4, kBaseTextes);
  // Proposes the last code consulted; it is empty until a consultation dialog has been validated.
  Dlg_Saisie(0, etat().dernier_code);
  Dlg_SaisiePosition(0, 96, 6, 46, 12, 1);
  Dlg_SaisieObligatoire(0, 1);
  // The two modifier or association codes may stay empty: a field is mandatory unless said.
  Dlg_Saisie(1, "");
  Dlg_SaisiePosition(1, 156, 6, 8, 12, 3);
  Dlg_SaisieObligatoire(1, 0);
  Dlg_Saisie(2, "");
  Dlg_SaisiePosition(2, 166, 6, 8, 12, 4);
  Dlg_SaisieObligatoire(2, 0);
  Dlg_Saisie(3, "");
  Dlg_SaisiePosition(3, 10, 36, 164, 150, 5);
  Dlg_SaisieObligatoire(3, 1);
  Dlg_SaisieListe(3, types.c_str());
  champ_activite(146, 2);
  // This callback reads the texts by the index declared above, 3 being the type of data.
  Dlg_SurValidation(valider_consultation);
  if (Dlg_Executer("Acte CCAM", fenetre) == 0) return 0;
  const Saisies s = etat().saisies;
  std::snprintf(etat().dernier_code, sizeof etat().dernier_code, "%s", s.code.substr(0, 15).c_str());
  // Works for one digit only, which controle_activite ensures by refusing anything above 9.
  const char activite[2] = {static_cast<char>('0' + s.activite), '\0'};
  // A null date means the working date, and the null buffer sends the answer to the result window.
  CCAM_ConsulterDonnee(fenetre, s.type.c_str(), etat().dernier_code, nullptr, activite,
                       s.code1.c_str(), s.code2.c_str(), nullptr, 0);
  // 1 says that the dialog was validated, not that the consultation succeeded.
  return 1;
}

int32_t CCAM_DialogueRechercherFiltre(int64_t fenetre) {
  const auto filtre = saisir_texte(fenetre, "Rechercher un acte CCAM", 124, 44, "Filtre :", 54, 66,
                                   40, 31);
  if (!filtre) return 0;
  // The outcome of the search is not passed on: 1 again stands for a validated dialog, and a
  // refusal has been reported inside.
  CCAM_RechercherParFiltre(fenetre, filtre->c_str());
  return 1;
}

int32_t CCAM_DialogueRechercherMotCle(int64_t fenetre) {
  const auto mot = saisir_texte(fenetre, "Rechercher un acte CCAM", 184, 54, kLibelleMotCle, 54,
                                66, 100, 31);
  if (!mot) return 0;
  CCAM_RechercherParMotCle(fenetre, mot->c_str());
  return 1;
}

int32_t CCAM_DialogueModifier(int64_t fenetre) {
  if (dialogue_modification(fenetre, kTitreModification) == 0) return 0;
  // A copy, not a reference: the value dialog that CCAM_ModifierDonnee may open clears the shared
  // answers while the type and code are still in use.
  const Saisies s = etat().saisies;
  const char activite[2] = {static_cast<char>('0' + s.activite), '\0'};
  // Unlike the consultation and search dialogs, this one returns the outcome of the operation: 0
  // covers a cancel, an unknown type and a refusal alike.
  return CCAM_ModifierDonnee(fenetre, s.type.c_str(), s.code.substr(0, 15).c_str(), activite);
}

int32_t CCAM_DialogueAnnuler(int64_t fenetre) {
  if (dialogue_modification(fenetre, kTitreAnnulation) == 0) return 0;
  const Saisies s = etat().saisies;
  const char activite[2] = {static_cast<char>('0' + s.activite), '\0'};
  return CCAM_AnnulerModification(fenetre, s.type.c_str(), s.code.substr(0, 15).c_str(), activite);
}

int32_t Commande_ConclureHote(int64_t fenetre, int32_t fait, const char* titre) {
  // Three conditions together: nothing was done, a host gave the command, and no error is held
  // yet. The last keeps the generic text from replacing the precise refusal already recorded.
  if (fait == 0 && (Mode_KOB & kModeCommandeHote) != 0 && ErreurRetenue.presente == 0)
    KOB_Err_Message(fenetre, kSaisieAbandonnee, titre, kDrapeauErreurCCAM);
  return fait;
}

void CommandesCCAM_Installer() {
  // The reload ends the framework before loading it again, so that the values changed in memory go
  // and the files are read afresh. It returns the load's result, which sauvegarder_ou_defaire
  // takes as success when it is not 0.
  ModificationCCAM_DefinirServices({VOD_MotCle, VOD_Modifier, VOD_Annuler, VOD_Sauvegarder, [] {
                                       Terminer_VOD();
                                       return Charger_VOD();
                                     }});
  // A command that did nothing (an escaped dialog, nothing chosen, a refusal) answers a host its
  // error, never a success.
  Commande_DefinirGestionnaire(kCommandeConsulter, [](int64_t fenetre, CodeCommande) {
    // The main window is preferred as owner of the dialogs and messages; the command's own window
    // serves when there is none. The other handlers follow the same rule.
    const int64_t f = Fen_Principale() != 0 ? Fen_Principale() : fenetre;
    Commande_ConclureHote(f, CCAM_DialogueConsulter(f), "Acte CCAM");
  });
  Commande_DefinirGestionnaire(kCommandeFiltre, [](int64_t fenetre, CodeCommande) {
    const int64_t f = Fen_Principale() != 0 ? Fen_Principale() : fenetre;
    Commande_ConclureHote(f, CCAM_DialogueRechercherFiltre(f), "Rechercher un acte CCAM");
  });
  Commande_DefinirGestionnaire(kCommandeMotCle, [](int64_t fenetre, CodeCommande) {
    const int64_t f = Fen_Principale() != 0 ? Fen_Principale() : fenetre;
    Commande_ConclureHote(f, CCAM_DialogueRechercherMotCle(f), "Rechercher un acte CCAM");
  });
  Commande_DefinirGestionnaire(kCommandeModifier, [](int64_t fenetre, CodeCommande) {
    const int64_t f = Fen_Principale() != 0 ? Fen_Principale() : fenetre;
    Commande_ConclureHote(f, CCAM_DialogueModifier(f), kTitreModification);
  });
  Commande_DefinirGestionnaire(kCommandeAnnuler, [](int64_t fenetre, CodeCommande) {
    const int64_t f = Fen_Principale() != 0 ? Fen_Principale() : fenetre;
    Commande_ConclureHote(f, CCAM_DialogueAnnuler(f), kTitreAnnulation);
  });
}
