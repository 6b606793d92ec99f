// The keyed list of fleet tracking (liste_clefs.h).
#include "liste_clefs.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "cadre_kob.h"
#include "portabilite.h"

namespace kob {
namespace {

// A singly linked list is kept in ascending key order, and each element owns an object with a key,
// a value and a linked list of its own. Additions copy the caller's bytes, so the caller keeps its
// source, while lookups hand out pointers that still belong to the list. Removal unlinks an
// element first and then frees all it owns. Writing sends the values in list order to the stream
// held in the shared fleet state, which must already be open and locked.
constexpr int MODULE = MODULE_FICHIERS;
// A configuration article: 3 bytes of heading, then items (type byte, length byte, bytes) in
// blocks of 128 bytes; a type byte 0 fills the rest of its block.
constexpr uint64_t DEBUT_ARTICLE = 3;
constexpr uint64_t BLOC_ARTICLE = 128;

bool lie() { return KOB_getStatuslibrairieExtern() == KOB_OK; }

void entree(const char* nom) { tracer(MODULE, NIVEAU_DEBUG, "%s >> IN", nom); }
// Passes the status through, so a function can trace its result and return it in one statement.
Statut sortie(const char* nom, Statut r) {
  tracer(MODULE, NIVEAU_DEBUG, "usResultat = 0x%04x", r);
  tracer(MODULE, NIVEAU_DEBUG, "%s << OUT", nom);
  return r;
}

// A data element holding a copy of the bytes; null when memory lacks.
DataElement* copie(uint16_t longueur, const uint8_t* source) {
  auto* e = static_cast<DataElement*>(allouer(sizeof(DataElement)));
  if (e == nullptr) return nullptr;
  *e = DataElement{};
  // An empty element has null bytes and length 0. Comparison and writing rely on this: a non-zero
  // length means there are bytes to read.
  if (longueur == 0 || source == nullptr) return e;
  e->pucDonnees = static_cast<uint8_t*>(allouer(longueur));
  if (e->pucDonnees == nullptr) {
    liberer(e);
    return nullptr;
  }
  std::memcpy(e->pucDonnees, source, longueur);
  e->usLongueur = longueur;
  return e;
}

// A null source gives an empty element, so a null result can only mean that memory ran out.
DataElement* copie(const DataElement* source) {
  return source != nullptr ? copie(source->usLongueur, source->pucDonnees) : copie(0, nullptr);
}

void liberer_donnee(DataElement* e) {
  if (e == nullptr) return;
  liberer(e->pucDonnees);
  liberer(e);
}

ObjetElement* nouvel_objet() {
  auto* o = static_cast<ObjetElement*>(allouer(sizeof(ObjetElement)));
  if (o == nullptr) return nullptr;
  *o = ObjetElement{};
  // The head of the linked list lives in its own allocation, whose address can be passed to the
  // same functions as the main list.
  o->ppListeLiee = static_cast<ListeElement**>(allouer(sizeof(ListeElement*)));
  if (o->ppListeLiee == nullptr) {
    liberer(o);
    return nullptr;
  }
  *o->ppListeLiee = nullptr;
  return o;
}

// Frees the key, the value and the linked list. The recursion through libererElement goes as deep
// as the lists are nested, not as long as they are.
void liberer_objet(ObjetElement* o) {
  if (o == nullptr) return;
  liberer_donnee(o->pCle);
  liberer_donnee(o->pValeur);
  if (o->ppListeLiee != nullptr) {
    // The head moves on before the element is freed, because the next pointer is stored in the
    // element itself.
    while (ListeElement* e = *o->ppListeLiee) {
      *o->ppListeLiee = e->pSuivant;
      libererElement(e);
    }
    liberer(o->ppListeLiee);
  }
  liberer(o);
}

// A new list element holding copies of the object's key and value; null when memory lacks.
ListeElement* nouvel_element(const ObjetElement* source) {
  auto* e = static_cast<ListeElement*>(allouer(sizeof(ListeElement)));
  if (e == nullptr) return nullptr;
  *e = ListeElement{};
  e->pObjet = nouvel_objet();
  if (e->pObjet != nullptr) {
    e->pObjet->pCle = copie(source->pCle);
    e->pObjet->pValeur = copie(source->pValeur);
  }
  // One check serves the three allocations, since libererElement accepts an element whose object,
  // key or value is still null.
  if (e->pObjet == nullptr || e->pObjet->pCle == nullptr || e->pObjet->pValeur == nullptr) {
    libererElement(e);
    return nullptr;
  }
  return e;
}

const DataElement* cle(const ListeElement* e) {
  return e->pObjet != nullptr ? e->pObjet->pCle : nullptr;
}
const DataElement* valeur(const ListeElement* e) {
  return e->pObjet != nullptr ? e->pObjet->pValeur : nullptr;
}

// A missing key matches nothing, not even another missing key, because the comparison answers -1
// for a null.
bool meme_cle(const ListeElement* e, const DataElement* c) {
  return compareDataElement(cle(e), c) == 0;
}

// The address of the link that points at the first element with the key; null when none.
ListeElement** lien_de(ListeElement** liste, const DataElement* c) {
  for (ListeElement** lien = liste; *lien != nullptr; lien = &(*lien)->pSuivant)
    if (meme_cle(*lien, c)) return lien;
  return nullptr;
}

ListeElement* chercher(ListeElement** liste, const DataElement* c) {
  if (liste == nullptr) return nullptr;
  ListeElement** lien = lien_de(liste, c);
  return lien != nullptr ? *lien : nullptr;
}

// The bytes carry no terminator, so the length bounds the search for one; the text stops at the
// first zero byte.
std::string texte(const DataElement* d) {
  if (d == nullptr || d->pucDonnees == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(d->pucDonnees),
                     strnlen(reinterpret_cast<const char*>(d->pucDonnees), d->usLongueur));
}

// The items of a configuration article, each as "Type: <type> '<bytes>'"; an item is cut at the
// value's end.
void ecrire_article(FILE* f, const uint8_t* v, uint64_t n) {
  // A value of 3 bytes or fewer has no item and prints nothing.
  uint64_t o = DEBUT_ARTICLE;
  while (o < n) {
    const uint8_t type = v[o];
    if (type == 0) {
      // A 0 found at offset 50 moves the reading to 0 + 128 + 1 = 129. The new offset is always
      // beyond the old one, so the loop ends.
      o = o / BLOC_ARTICLE * BLOC_ARTICLE + BLOC_ARTICLE + 1;
      continue;
    }
    // A type byte with no length byte after it ends the listing; past this test o + 2 is at most
    // n, so the subtraction below cannot go under zero.
    if (o + 1 >= n) break;
    // With n = 20, an item at offset 10 announcing 15 bytes is cut to 20 - 12 = 8.
    const uint64_t longueur = std::min<uint64_t>(v[o + 1], n - (o + 2));
    std::fprintf(f, "Type: %d '", static_cast<int8_t>(type));
    std::fwrite(v + o + 2, 1, longueur, f);
    std::fprintf(f, "'\r\n");
    o += 2 + longueur;
  }
}

}  // namespace

EtatParc& etat_parc() {
  static EtatParc etat;
  return etat;
}

// A second "not open" mark beside null. It may be compared but must not be given to a stdio
// function.
FILE* fichier_parc_ferme() { return reinterpret_cast<FILE*>(static_cast<intptr_t>(-1)); }

// The caller owns the result. The old pointer is overwritten without being freed, and it is left
// alone when an argument is null.
void createDataElement(DataElement** ppElement, uint16_t usLongueur, const uint8_t* pucSource) {
  if (!lie() || ppElement == nullptr || pucSource == nullptr) return;
  *ppElement = copie(usLongueur, pucSource);
}

void libererDataElement(DataElement* pElement) {
  if (!lie()) return;
  liberer_donnee(pElement);
}

void createObjetElement(ObjetElement** ppObjet) {
  if (!lie() || ppObjet == nullptr) return;
  *ppObjet = nouvel_objet();
}

// The new bytes are copied before the old ones are freed, so an element can be set from itself. A
// null or empty source empties the destination.
void setDataElement(DataElement* pDestination, const DataElement* pSource) {
  if (!lie() || pDestination == nullptr) return;
  uint8_t* octets = nullptr;
  uint16_t longueur = 0;
  if (pSource != nullptr && pSource->usLongueur != 0 && pSource->pucDonnees != nullptr) {
    octets = static_cast<uint8_t*>(allouer(pSource->usLongueur));
    if (octets == nullptr) return;  // the destination keeps its bytes
    std::memcpy(octets, pSource->pucDonnees, pSource->usLongueur);
    longueur = pSource->usLongueur;
  }
  liberer(pDestination->pucDonnees);
  pDestination->pucDonnees = octets;
  pDestination->usLongueur = longueur;
}

// Fills an element in place and cuts its link to the next one. Used on an element inside a list,
// it would detach everything after it. The element's own linked list is left as it is.
void setElement(ListeElement* pElement, const ObjetElement* pObjet) {
  if (!lie() || pElement == nullptr || pObjet == nullptr) return;
  if (pElement->pObjet == nullptr && (pElement->pObjet = nouvel_objet()) == nullptr) return;
  ObjetElement& o = *pElement->pObjet;
  const auto copier = [](DataElement*& destination, const DataElement* source) {
    // A missing key or value is created empty first, so that setDataElement has a destination.
    if (destination == nullptr) destination = copie(0, nullptr);
    setDataElement(destination, source);
  };
  copier(o.pCle, pObjet->pCle);
  copier(o.pValeur, pObjet->pValeur);
  pElement->pSuivant = nullptr;
}

// Orders by the common length first, then by length: "AB" comes before "ABC". The bytes are
// compared as text, so those after a shared zero byte do not count. A null on either side gives
// -1.
int compareDataElement(const DataElement* a, const DataElement* b) {
  if (!lie()) return 0;
  if (a == nullptr || b == nullptr) return -1;
  const uint16_t commun = std::min(a->usLongueur, b->usLongueur);
  // Empty elements have null bytes, which must not reach strncmp.
  if (commun != 0) {
    const int r = std::strncmp(reinterpret_cast<const char*>(a->pucDonnees),
                               reinterpret_cast<const char*>(b->pucDonnees), commun);
    if (r != 0) return r < 0 ? -1 : 1;
  }
  if (a->usLongueur == b->usLongueur) return 0;
  return a->usLongueur < b->usLongueur ? -1 : 1;
}

Statut usAjouterElement(ListeElement** ppListe, const ObjetElement* pObjet) {
  if (!lie()) return KOB_OK;
  entree("usAjouterElement");
  if (ppListe == nullptr || pObjet == nullptr) return sortie("usAjouterElement", KOB_ERR_ARGUMENT);
  // The copy is complete before the list is touched, so a lack of memory leaves the list
  // unchanged.
  ListeElement* nouveau = nouvel_element(pObjet);
  if (nouveau == nullptr) return sortie("usAjouterElement", KOB_ERR_MEMOIRE);
  const DataElement* c = nouveau->pObjet->pCle;
  // The new element becomes the head when the list is empty or its first key is greater.
  if (*ppListe == nullptr || compareDataElement(cle(*ppListe), c) > 0) {
    tracer(MODULE, NIVEAU_DEBUG, "liste vide");
    nouveau->pSuivant = *ppListe;
    *ppListe = nouveau;
    return sortie("usAjouterElement", KOB_OK);
  }
  tracer(MODULE, NIVEAU_DEBUG, "ajouter en milieu ou fin de liste");
  ListeElement* avant = *ppListe;
  // Stops before the first following key that is not smaller: adding B to A, C stops at A and
  // gives A, B, C. A key already present is not refused, so a caller who wants unique keys must
  // look first.
  while (avant->pSuivant != nullptr && compareDataElement(cle(avant->pSuivant), c) < 0)
    avant = avant->pSuivant;
  nouveau->pSuivant = avant->pSuivant;
  avant->pSuivant = nouveau;
  return sortie("usAjouterElement", KOB_OK);
}

// Adds to the linked list of the first element with the key, in the same sorted way; 1 means that
// there is no such element.
Statut usAjouterElementLie(ListeElement** ppListe, const DataElement* pCle,
                           const ObjetElement* pObjet) {
  KOB_GARDE();
  entree("usAjouterElementLie");
  ListeElement* e = chercher(ppListe, pCle);
  if (e == nullptr || e->pObjet == nullptr || e->pObjet->ppListeLiee == nullptr) {
    tracer(MODULE, NIVEAU_DEBUG, "Clef non trouve usResultat = 0x%04x", 1);
    return sortie("usAjouterElementLie", 1);
  }
  return sortie("usAjouterElementLie", usAjouterElement(e->pObjet->ppListeLiee, pObjet));
}

// The next pointer is not followed or repaired, so the element must be out of its list before this
// call.
void libererElement(ListeElement* pElement) {
  if (!lie() || pElement == nullptr) return;
  liberer_objet(pElement->pObjet);
  liberer(pElement);
}

// Removes the first element with the key and leaves later duplicates. An empty list answers
// KOB_OK, an absent key 1.
Statut usSupprimerElement(ListeElement** ppListe, const DataElement* pCle) {
  if (!lie()) return KOB_OK;
  entree("usSupprimerElement");
  if (ppListe == nullptr || *ppListe == nullptr) return sortie("usSupprimerElement", KOB_OK);
  ListeElement** lien = lien_de(ppListe, pCle);
  if (lien == nullptr) return sortie("usSupprimerElement", 1);
  ListeElement* e = *lien;
  *lien = e->pSuivant;
  libererElement(e);
  return sortie("usSupprimerElement", KOB_OK);
}

Statut usSupprimerTous(ListeElement** ppListe) {
  if (!lie()) return KOB_OK;
  entree("usSupprimerTous");
  while (ppListe != nullptr && *ppListe != nullptr) {
    ListeElement* e = *ppListe;
    *ppListe = e->pSuivant;
    libererElement(e);
  }
  return sortie("usSupprimerTous", KOB_OK);
}

// The result is a yes or no, 1 for found, and not an error status.
Statut usClefExiste(ListeElement** ppListe, const DataElement* pCle) {
  if (!lie()) return 0;
  entree("usClefExiste");
  return sortie("usClefExiste", chercher(ppListe, pCle) != nullptr ? 1 : 0);
}

// KOB_OK does not tell that the key was found: the object pointer is written only in that case, so
// the caller should preset it to null. A null or empty list answers 1.
Statut usRechercheElement(ListeElement** ppListe, const DataElement* pCle, ObjetElement** ppObjet) {
  KOB_GARDE();
  entree("usRechercherElement");
  if (ppListe == nullptr || *ppListe == nullptr) return sortie("usRechercheElement", 1);
  if (ListeElement* e = chercher(ppListe, pCle); e != nullptr && ppObjet != nullptr)
    *ppObjet = e->pObjet;
  return sortie("usRechercheElement", KOB_OK);
}

// Here an absent key answers 1. The object stays owned by the list and is valid until its element
// is removed.
Statut usGetObjetElement(ListeElement** ppListe, const DataElement* pCle, ObjetElement** ppObjet) {
  if (!lie()) return 1;
  entree("usGetObjetElement");
  ListeElement* e = chercher(ppListe, pCle);
  if (e == nullptr) return sortie("usGetObjetElement", 1);
  if (ppObjet != nullptr) *ppObjet = e->pObjet;
  return sortie("usGetObjetElement", KOB_OK);
}

Statut usGetTailleListe(ListeElement** ppListe, uint64_t* pszTaille) {
  KOB_GARDE();
  entree("usGetTailleListe");
  if (ppListe == nullptr || pszTaille == nullptr) return sortie("usGetTailleListe", 1);
  uint64_t taille = 0;
  for (const ListeElement* e = *ppListe; e != nullptr; e = e->pSuivant) {
    const DataElement* v = valeur(e);
    // Two bytes are counted for each element even without a value: values of 10 and 0 bytes give
    // 12 + 2 = 14. Keys and linked lists are not counted.
    taille += 2 + (v != nullptr ? v->usLongueur : 0);
  }
  *pszTaille = taille;
  return sortie("usGetTailleListe", KOB_OK);
}

Statut usCompteElement(ListeElement** ppListe, uint16_t* pusNombre) {
  KOB_GARDE();
  entree("usCompteElement");
  if (ppListe == nullptr || pusNombre == nullptr) return sortie("usCompteElement", 1);
  uint16_t n = 0;
  for (const ListeElement* e = *ppListe; e != nullptr; e = e->pSuivant) ++n;
  *pusNombre = n;
  return sortie("usCompteElement", KOB_OK);
}

Statut usDonneDernierElement(ListeElement** ppListe, ListeElement** ppDernier) {
  if (!lie()) return 1;
  entree("usDonneDernierElement");
  if (ppListe == nullptr || *ppListe == nullptr || ppDernier == nullptr)
    return sortie("usDonneDernierElement", 1);
  ListeElement* e = *ppListe;
  while (e->pSuivant != nullptr) e = e->pSuivant;
  *ppDernier = e;
  return sortie("usDonneDernierElement", KOB_OK);
}

Statut usEcrireTous(ListeElement** ppListe) {
  if (!lie()) return KOB_OK;
  entree("usEcireeTous");
  FILE* f = etat_parc().pvFichier;
  if (f == nullptr || f == fichier_parc_ferme()) {
    tracer(MODULE, NIVEAU_ERREUR, "Erreur ouverture fichier usResultat = 0x%04x", KOB_ERR_FICHIER);
    return sortie("usEcrireTous", KOB_ERR_FICHIER);
  }
  // An empty list returns before the file is emptied, so the existing content stays.
  if (ppListe == nullptr || *ppListe == nullptr) {
    tracer(MODULE, NIVEAU_DEBUG, "liste->premier==NULL usResultat = 0x%04x", KOB_OK);
    return sortie("usEcrireTous", KOB_OK);
  }
  // The file is held locked by fleet tracking: it is emptied under that lock, so no other
  // process sees it empty between two owners, and every failure is reported.
  if (vider_fichier_verrouille(f) != KOB_OK) {
    tracer(MODULE, NIVEAU_ERREUR, "Le fichier de suivi de parc ne peut etre vide");
    return sortie("usEcrireTous", KOB_ERR_FICHIER);
  }
  for (const ListeElement* e = *ppListe; e != nullptr; e = e->pSuivant) {
    const DataElement* v = valeur(e);
    // Values are written end to end, without keys, lengths or separators; an empty one leaves no
    // trace in the file.
    if (v == nullptr || v->usLongueur == 0) continue;
    usKOB_EcrireFichierVerouille(f, v->pucDonnees, v->usLongueur);
  }
  // The order matters: fflush hands the buffered bytes to the system, ferror reports a write that
  // failed earlier in the loop, and fsync can then put on disk what the system has received.
  const bool ecrit = std::fflush(f) == 0 && std::ferror(f) == 0 && ::fsync(::fileno(f)) == 0;
  if (!ecrit) {
    tracer(MODULE, NIVEAU_ERREUR, "Ecriture du fichier de suivi de parc en erreur");
    // The error mark stays on a stream until cleared, and the stream remains open; left in place,
    // it would make the next write fail this same check.
    std::clearerr(f);
    return sortie("usEcrireTous", KOB_ERR_FICHIER);
  }
  return sortie("usEcrireTous", KOB_OK);
}

Statut usEcrireTousDebug(ListeElement** ppListe, const char* pcChemin) {
  KOB_GARDE();
  entree("usEcrireTousDebug");
  FILE* f = nullptr;
  if (const Statut r = usKOB_OuvrirFichier(pcChemin, "wb", &f); r != KOB_OK)
    return sortie("usEcrireTousDebug", r);
  // A null list still creates the file, with nothing in it.
  for (const ListeElement* e = ppListe != nullptr ? *ppListe : nullptr; e != nullptr;
       e = e->pSuivant) {
    const DataElement* v = valeur(e);
    const std::string c = texte(cle(e)), t = texte(v);
    // An element whose key reads as empty text is printed as the creation date; the others are
    // printed as configuration articles.
    if (c.empty()) {
      std::fprintf(f, "Date de Creation : %s \r\n", t.c_str());
    } else {
      const uint16_t n = v != nullptr ? v->usLongueur : 0;
      std::fprintf(f, "\r\n Article de configuration  (Taille : %d ) \r\n\r\n", n);
      if (n != 0) ecrire_article(f, v->pucDonnees, n);
    }
    std::fprintf(f, "\r\n");
  }
  usKOB_FermerFichier(f);
  return sortie("usEcrireTousDebug", KOB_OK);
}

}  // namespace kob
