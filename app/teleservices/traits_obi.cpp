#include "traits_obi.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chaines.h"
#include "chemins.h"
#include "cles_numeros.h"
#include "commande.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "flux_xml.h"
#include "profils.h"
#include "rappels_dialogues.h"
#include "ressources.h"
#include "tables_tab.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr uint64_t kBitFluxOBi = 0x100000;  // the flux interaction letter ('C') of the command
constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kOptionSansFenetreParente = 9;
constexpr int32_t kBaseSaisies = 500;
constexpr int32_t kBaseDates = 900;
constexpr uint32_t kTailleValeurFlux = 256;  // 255 characters and the terminator
constexpr const char* kFichierFlux = "OBi.par";
constexpr const char* kTableOID = "Tabinoid";

// Text fields of the two dialogs.
enum Champ : int32_t { kNom, kPrenoms, kLieu, kSexe, kINS, kCle, kOID };

const char* profil() { return Chemin_ProfilPrincipal(); }

// The [Standard] key of the first-name field: one name for the query by traits, the list the
// query by INS walks.
const char* cle_prenoms(bool ins) { return ins ? "ListePrenom" : "Prenom"; }

// The values the validation callback accepted: the model is cleared when the dialog ends.
struct Valeurs {
  std::vector<std::string> textes;
  int64_t date = 0;
  std::string refus;
};
Valeurs& valeurs() {
  static Valeurs v;
  return v;
}

std::string texte(char** t, int32_t n, int32_t i) {
  return t != nullptr && i < n && t[i] != nullptr ? std::string(t[i]) : std::string();
}

template <Dlg_FonctionValidation Valider>
int32_t garder_puis(int64_t f, int32_t td, char** t, int32_t tn, int32_t bd, int32_t* b,
                    int32_t bn, int32_t id, int32_t* i, int32_t in, int32_t nd, double* n,
                    int32_t nn, int32_t dd, int64_t* d, int32_t dn) {
  const int32_t accepte = Valider(f, td, t, tn, bd, b, bn, id, i, in, nd, n, nn, dd, d, dn);
  Valeurs& v = valeurs();
  v = Valeurs{};
  for (int32_t k = 0; td != 0 && k < tn; ++k) v.textes.push_back(texte(t, tn, k));
  v.date = dd != 0 && d != nullptr && dn > 0 ? d[0] : 0;
  if (accepte == 0 && Dlg_LireMessageRefus() != nullptr) v.refus = Dlg_LireMessageRefus();
  return accepte;
}

// Stores (and, with a window, shows) the refusal; false.
bool refuser(int64_t fenetre, const char* message, const char* titre) {
  Dlg_MessageRefus(fenetre, message, titre, kDrapeauErreur);
  return false;
}

// The field folded to upper case without accents, in place.
void plier(char* champ) {
  if (champ != nullptr) Chaine_MajusculesSansAccents(champ, std::strlen(champ));
}

bool nom_valide(const char* nom) { return NomPersonneValide(nom, std::strlen(nom)) != 0; }

// Every first name of the list ('+', ',' or ';' between them) a person's name; with
// `sans_double_tiret`, none holding "--" past its first character either.
bool prenoms_valides(const char* liste, bool sans_double_tiret) {
  const int n = Liste_NombreElementsTexte(liste);
  for (int k = 0; k < n; ++k) {
    const char* prenom = Liste_ElementTexte(liste, k);
    if (prenom == nullptr) continue;
    if (!nom_valide(prenom)) return false;
    const std::size_t l = std::strlen(prenom);
    if (sans_double_tiret && l > 1 && Chaine_SansDoubleTiret(prenom + 1, l - 1) == 0) return false;
  }
  return true;
}

// The name and first-name checks of both dialogs; true when neither refused.
bool valider_noms(int64_t fenetre, char** t, int32_t n, bool ins) {
  const char* titre = "Champ de donnée patient invalide"_w1252.c_str();
  bool accepte = true;
  if (t != nullptr && n > kNom && t[kNom] != nullptr) {
    plier(t[kNom]);
    if (!nom_valide(t[kNom])) accepte = refuser(fenetre, "Erreur de saisie du nom", titre);
  }
  if (t != nullptr && n > kPrenoms && t[kPrenoms] != nullptr) {
    plier(t[kPrenoms]);
    if (!prenoms_valides(t[kPrenoms], ins))
      accepte = refuser(fenetre,
                        ins ? "Erreur de saisie du prénom (s)"_w1252.c_str()
                            : "Erreur de saisie du prénom"_w1252.c_str(),
                        titre);
  }
  return accepte;
}

// "JJ/MM/AAAA" as AAAAMMJJ; -1 for any other text (an empty one included).
int64_t date_depuis(const std::string& t) {
  if (t.size() != 10 || t[2] != '/' || t[5] != '/') return -1;
  const std::string chiffres = t.substr(6, 4) + t.substr(3, 2) + t.substr(0, 2);
  if (Chaine_EstNumerique(chiffres.data(), chiffres.size()) == 0) return -1;
  return std::stoll(chiffres);
}

// AAAAMMJJ as "JJ/MM/AAAA"; an empty text for an empty field.
std::string date_texte(int64_t d) {
  if (d <= 0) return {};
  char aaaammjj[24], jjmmaaaa[16] = {};
  std::snprintf(aaaammjj, sizeof aaaammjj, "%08lld", static_cast<long long>(d));
  DateAAAAMMJJVersJJMMAAAA(aaaammjj, jjmmaaaa);
  return jjmmaaaa;
}

// ---------------------------------------------------------------------------------------------
// The source of the identity.

// OBi.par of the interface folder in flux mode (OBi.xml converted first when the XML flux is on),
// else [Individu] of the main profile with the flux flag cleared. Outside flux mode an old
// OBi.par is removed so that a later flux call never reads a stale identity.
std::string source_identite() {
  const char* p = profil();
  if ((Mode_KOB & kBitFluxOBi) == 0) {
    ::unlink(Chemin_FichierInterfaceTexte(kFichierFlux).c_str());
    return p;
  }
  if (Ini_LireOuiNon(Ini_SectionParametres(), "FluxXML", 0, p) != 0) {
    const std::string xml = Chemin_FichierInterfaceTexte("OBi.xml");
    if (ConvertirXMLEnPar(xml.c_str()) != 0) ::unlink(xml.c_str());
  }
  if (!Chemin_InterfaceExiste(kFichierFlux)) {
    Mode_KOB &= ~kBitFluxOBi;
    return p;
  }
  if (szParam_KOB[0] == '\0') std::snprintf(szParam_KOB, kTailleParamKOB, "H");
  return Chemin_FichierInterfaceTexte(kFichierFlux);
}

bool silencieux() {
  return (Mode_KOB & kBitFluxOBi) != 0 && szParam_KOB[0] != '\0' && szParam_KOB[1] == 'H';
}

// ---------------------------------------------------------------------------------------------
// The dialog.

void libelle(int32_t i, const char* t, int32_t x, int32_t y, int32_t l, int32_t h) {
  Dlg_Texte(i, t);
  Dlg_TextePosition(i, x, y, l, h);
}

void saisie(int32_t i, const std::string& valeur, int32_t x, int32_t y, int32_t l, int32_t h,
            int32_t tab, bool obligatoire) {
  Dlg_Saisie(i, valeur.c_str());
  Dlg_SaisiePosition(i, x, y, l, h, tab);
  Dlg_SaisieObligatoire(i, obligatoire ? 1 : 0);
}

std::string standard(const char* cle) { return Ini_LireCle("Standard", cle, "", profil(), 256); }

void construire_dialogue(int64_t proprietaire, bool ins) {
  Dlg_Effacer();
  Dlg_FenetreParente(proprietaire);
  Dlg_Taille(400, ins ? 81 : 67);
  Dlg_Textes(ins ? 8 : 5);
  Dlg_Saisies(ins ? 7 : 4, kBaseSaisies);
  Dlg_Dates(1, kBaseDates);

  libelle(0, "Nom :", 10, 6, 80, 11);
  saisie(kNom, standard("Nom"), 100, 4, 90, 11, 1, true);
  libelle(1, ins ? "Liste prénom(s) :"_w1252.c_str() : "Prénom(s) :"_w1252.c_str(), 210, 6, 60,
          11);
  saisie(kPrenoms, standard(cle_prenoms(ins)), 280, 4, 110, 11, 2, true);

  libelle(2, "Date de naissance", 10, 20, 80, 11);
  const std::string naissance = standard("Date_de_naissance");
  const int64_t date = date_depuis(naissance);
  // A date the flux gave in another form is kept as a filled, unreadable date: the calendar
  // check then names it instead of dropping it.
  Dlg_DateObligatoire(0, 0);
  if (date >= 0 || !naissance.empty()) Dlg_Date(0, date >= 0 ? date : 0, 1);
  Dlg_DateControle(0, Dlg_ControleDateCalendrier);
  Dlg_DatePosition(0, 100, 18, 13, 11, 3);

  libelle(3, "Lieu de naissance :", 210, 20, 80, 11);
  saisie(kLieu, standard("Lieu_de_naissance"), 300, 18, 90, 11, 4, false);
  libelle(4, "Sexe :", 10, 34, 80, 11);
  saisie(kSexe, standard("Sexe"), 100, 32, 20, 11, 5, true);

  if (ins) {
    libelle(5, "INS :", 10, 48, 80, 11);
    saisie(kINS, standard("INSnum"), 100, 46, 70, 11, 6, false);
    saisie(kCle, standard("INScle"), 180, 46, 10, 11, 7, false);
    libelle(6, "OID :", 210, 48, 80, 11);
    char liste[1024] = {};
    const bool choix = Table_LireBloc(kTableOID, liste, sizeof liste) != 0;
    saisie(kOID, standard("INSOID"), 300, 46, 90, choix ? 55 : 11, 8, true);
    if (choix) Dlg_SaisieListe(kOID, liste);
    Dlg_SurChangement(OBi_SurChangementTraitsINS);
    Dlg_SurValidation(garder_puis<OBi_ValiderTraitsINS>);
  } else {
    Dlg_SurChangement(OBi_SurChangementTraits);
    Dlg_SurValidation(garder_puis<OBi_ValiderTraits>);
  }
}

// The message of the first field the model marks not valid, in the order the user reads them.
const char* premier_invalide() {
  if (Dlg_EstSaisieValide(kNom) == 0) return "Erreur de saisie Nom";
  if (Dlg_EstSaisieValide(kPrenoms) == 0) return "Erreur de saisie Prénom"_w1252.c_str();
  if (Dlg_EstDateValide(0) == 0) return "Erreur de saisie Date de naissance";
  if (Dlg_EstSaisieValide(kLieu) == 0) return "Erreur de saisie Lieu de naissance";
  if (Dlg_EstSaisieValide(kSexe) == 0) return "Erreur de saisie Sexe";
  return "Erreur de saisie";
}

// The accepted values into [Standard]: an empty text deletes its key, the date is written even
// empty, the OID is the authority's number that Tabinoid gives for the chosen label.
void ecrire_standard(bool ins) {
  const char* p = profil();
  const Valeurs& v = valeurs();
  const auto val = [&](int32_t i) {
    return i < static_cast<int32_t>(v.textes.size()) ? v.textes[i] : std::string();
  };
  const auto ecrire = [&](const char* cle, const std::string& t) {
    WritePrivateProfileString("Standard", cle, t.empty() ? nullptr : t.c_str(), p);
  };
  ecrire("Nom", val(kNom));
  ecrire(cle_prenoms(ins), val(kPrenoms));
  WritePrivateProfileString("Standard", "Date_de_naissance", date_texte(v.date).c_str(), p);
  ecrire("Lieu_de_naissance", val(kLieu));
  ecrire("Sexe", val(kSexe));
  if (!ins) return;
  ecrire("INSnum", val(kINS));
  ecrire("INScle", val(kCle));
  const std::string libelle_oid = val(kOID);
  char oid[256] = {};
  if (libelle_oid.empty() ||
      Table_Lire(libelle_oid.c_str(), libelle_oid.size(), 1, kTableOID, oid, sizeof oid) == 0)
    oid[0] = '\0';
  ecrire("INSOID", oid);
}

int32_t definir(int64_t proprietaire, bool ins) {
  // Agreement guard of the flux ("Type d'agrément incorrect - flux OBi ignoré"): its rule is not
  // known, so no flux is refused on that ground.
  const std::string source = source_identite();
  OBi_CopierIndividu(source.c_str(), ins ? 1 : 0);
  construire_dialogue(proprietaire, ins);

  if (silencieux()) {
    const char* titre = "Champ de donnée OBi invalide"_w1252.c_str();
    // An identity the flux gave wrong is never sent: the query stops here (0) and the flux
    // stays in place for the calling program to correct.
    if (Dlg_ToutValide() == 0) {
      KOB_Err_Message(proprietaire, premier_invalide(), titre, kDrapeauErreur);
      Dlg_Effacer();
      return 0;
    }
    valeurs() = Valeurs{};
    if (Dlg_Conclure(0) == 0) {
      if (!valeurs().refus.empty())
        KOB_Err_Message(proprietaire, valeurs().refus.c_str(), titre, kDrapeauErreur);
      return 0;
    }
  } else {
    const int64_t parent = Ressource_Existe(kOptionSansFenetreParente) != 0 ? 0 : proprietaire;
    if (Dlg_Executer("Identifiant National de Santé - traits d'identité"_w1252.c_str(),
                     parent) == 0) {
      ::unlink(Chemin_FichierInterfaceTexte(kFichierFlux).c_str());
      return 0;
    }
  }
  ecrire_standard(ins);
  ::unlink(Chemin_FichierInterfaceTexte(kFichierFlux).c_str());
  return 1;
}

}  // namespace

void OBi_CopierIndividu(const char* source, int32_t ins) {
  const char* p = profil();
  const auto lire = [&](const char* cle) {
    return Ini_LireCle("Individu", cle, "", source, kTailleValeurFlux);
  };
  const auto copier = [&](const char* cle, const std::string& valeur) {
    WritePrivateProfileString("Standard", cle, valeur.c_str(), p);
  };
  copier("Nom", lire("Nom"));
  std::string prenoms = lire("Prenom");
  if (prenoms.empty()) prenoms = lire("Prénom"_w1252.c_str());
  copier(cle_prenoms(ins != 0), prenoms);
  copier("Date_de_naissance", lire("Date_de_naissance"));
  copier("Lieu_de_naissance", lire("Lieu_de_naissance"));
  copier("Sexe", lire("Sexe"));
  if (ins == 0) return;
  copier("INSnum", lire("INS"));
  copier("INScle", lire("Cle"));
  copier("INSOID", lire("OID"));
}

int32_t OBi_DefinirTraits(int64_t proprietaire) { return definir(proprietaire, false); }
int32_t OBi_DefinirTraitsINS(int64_t proprietaire) { return definir(proprietaire, true); }

int32_t OBi_SurChangementTraits(int32_t, int32_t, int32_t, char**, int32_t, int32_t, int32_t,
                                int32_t*, int32_t, int32_t, int32_t, int32_t*, int32_t, int32_t,
                                int32_t, double*, int32_t, int32_t, int32_t, int64_t*, int32_t,
                                char*, int32_t) {
  return 0;
}

int32_t OBi_SurChangementTraitsINS(int32_t controle, int32_t t_declare, int32_t t_base,
                                   char** t_valeurs, int32_t t_nombre, int32_t, int32_t,
                                   int32_t*, int32_t, int32_t, int32_t, int32_t*, int32_t,
                                   int32_t, int32_t, double*, int32_t, int32_t, int32_t,
                                   int64_t*, int32_t, char* sortie, int32_t taille_sortie) {
  if (t_declare == 0 || t_valeurs == nullptr || controle != t_base + kSexe ||
      t_nombre <= kSexe || t_valeurs[kSexe] == nullptr)
    return 0;
  char& premier = t_valeurs[kSexe][0];
  if (premier == 'f') premier = 'F';
  if (premier == 'm') premier = 'M';
  const int32_t a_redessiner[] = {kBaseSaisies + kSexe};
  return Rappel_EcrireControles(sortie, taille_sortie, a_redessiner);
}

int32_t OBi_ValiderTraits(int64_t fenetre, int32_t t_declare, char** t_valeurs, int32_t t_nombre,
                          int32_t, int32_t*, int32_t, int32_t, int32_t*, int32_t, int32_t,
                          double*, int32_t, int32_t, int64_t*, int32_t) {
  if (t_declare == 0) return 1;
  return valider_noms(fenetre, t_valeurs, t_nombre, false) ? 1 : 0;
}

int32_t OBi_ValiderTraitsINS(int64_t fenetre, int32_t t_declare, char** t_valeurs,
                             int32_t t_nombre, int32_t, int32_t*, int32_t, int32_t, int32_t*,
                             int32_t, int32_t, double*, int32_t, int32_t, int64_t*, int32_t) {
  if (t_declare == 0) return 1;
  const bool noms = valider_noms(fenetre, t_valeurs, t_nombre, true);
  const std::string numero = texte(t_valeurs, t_nombre, kINS);
  const std::string cle = texte(t_valeurs, t_nombre, kCle);
  if ((!numero.empty() || !cle.empty()) &&
      CleNIR_Verifier(numero.c_str(), static_cast<int32_t>(numero.size()), cle.c_str(),
                      static_cast<int32_t>(cle.size())) == 0) {
    refuser(fenetre, "Erreur de saisie de la clé ou du numéro"_w1252.c_str(),
            "Numéro INS"_w1252.c_str());
    return 0;
  }
  return noms ? 1 : 0;
}
