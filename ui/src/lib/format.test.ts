import { describe, expect, it } from 'vitest'
import { formatCount, formatNewsDate, formatSize } from './format'

describe('formatSize', () => {
  it.each([
    [0, '0 Ko'],
    [512, '0,5 Ko'],
    [1023, '1 Ko'],
    [1024, '1 Ko'],
    [1536, '1,5 Ko'],
    [1_048_575, '1\u202f024 Ko'],
    [1_048_576, '1 Mo'],
    [1_073_741_823, '1\u202f024 Mo'],
    [1_610_612_736, '1,5 Go'],
    [5 * 1024 ** 4, '5\u202f120 Go'],
    [-3, '0 Ko'],
    [Number.NaN, '0 Ko'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text)
  })
})

describe('formatCount and formatNewsDate', () => {
  it('groups thousands the French way', () => {
    expect(formatCount(150)).toBe('150')
    expect(formatCount(12345)).toBe('12\u202f345')
  })
  it('writes the day and the full month, and nothing for a text that is no date', () => {
    expect(formatNewsDate('2026-12-16')).toBe('16 décembre')
    expect(formatNewsDate('2026-08-01T10:00:00Z')).toBe('1 août')
    // A time of day is the player's day: in France, already the next.
    expect(formatNewsDate('2026-12-16T23:30:00Z')).toBe('17 décembre')
    expect(formatNewsDate('hier')).toBe('')
    expect(formatNewsDate('')).toBe('')
  })
})
